#include "Settings/SettingsRootView.h"

#include "Settings/GeneralSettingsPane.h"
#include "Settings/PermissionDetailsSheet.h"
#include "Settings/SettingsNavigationState.h"
#include "Settings/SettingsPage.h"
#include "Settings/SettingsStyle.h"
#include "Settings/SettingsViewModel.h"
#include "Settings/SpaceConfigurationsView.h"
#include "Support/Detach.h"
#include "Support/IsolatedText.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace varnulo {

namespace {

// A message box sizes itself to its title text; a summary or an error then wraps into a narrow
// column and the window title is cut off.
void widenAlert(QMessageBox* alert)
{
    alert->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_informativelabel { min-width: 380px; }"));
}

// Where the wrapped part of a line of the command list starts: past the deepest indent a line of
// the list begins with (eight blanks) and more.
qreal hangingIndent(const QFontMetrics& metrics)
{
    return metrics.horizontalAdvance(QString(12, QLatin1Char(' ')));
}

// The commands an import would run, in a list of their own under the message: it scrolls, so the
// alert stays within the screen however many there are (the list itself is bounded). A text view
// with block formats, though the text is set as plain text: a line that wraps goes on under a
// hanging indent deeper than any line of the list starts, so no wrapped part of a value can stand
// where an action's line or a label would.
QTextEdit* addCommandList(QMessageBox* alert)
{
    auto* list = new QTextEdit(alert);
    list->setAcceptRichText(false);
    list->setObjectName(QStringLiteral("ImportedCommandsList"));
    list->setAccessibleName(QStringLiteral("Custom actions that will run"));
    list->setReadOnly(true);
    list->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    list->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    list->setMinimumWidth(520);
    // Goes between the message and the buttons.
    if (auto* grid = qobject_cast<QGridLayout*>(alert->layout())) {
        if (auto* buttons = alert->findChild<QDialogButtonBox*>()) {
            int row = 0;
            int column = 0;
            int rowSpan = 0;
            int columnSpan = 0;
            grid->getItemPosition(grid->indexOf(buttons), &row, &column, &rowSpan, &columnSpan);
            grid->removeWidget(buttons);
            grid->addWidget(list, row, column, 1, columnSpan);
            grid->addWidget(buttons, row + 1, column, rowSpan, columnSpan);
        }
    }
    return list;
}

void fillCommandList(QTextEdit* list, const std::optional<QString>& commands)
{
    const QString text = commands.value_or(QString());
    if (list->toPlainText() != text) {
        list->setPlainText(text);
        QTextBlockFormat hanging;
        const qreal indent = hangingIndent(list->fontMetrics());
        hanging.setLeftMargin(indent);
        hanging.setTextIndent(-indent);
        QTextCursor everything(list->document());
        everything.select(QTextCursor::Document);
        everything.mergeBlockFormat(hanging);
    }
    list->setVisible(commands.has_value());
    // As tall as its lines want (wrapped ones estimated), never more than the screen has room for.
    const QFontMetrics metrics(list->font());
    // Wrapping breaks at words, so a line holds fewer characters than the width would fit.
    const qint64 perLine = std::max<qint64>(1, (list->minimumWidth() - 40) * 4 / (5 * std::max(1, metrics.averageCharWidth())));
    qint64 lines = 0;
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        lines += 1 + std::min<qint64>(200, line.size() / perLine);
    }
    const QScreen* screen = list->window()->screen();
    const int room = std::max(140, (screen ? screen->availableGeometry().height() : 600) - 320);
    const qint64 wanted = (lines + 1) * metrics.lineSpacing() + 2 * list->frameWidth() + 16;
    list->setFixedHeight(static_cast<int>(std::clamp<qint64>(wanted, 120, room)));
}

} // namespace

SettingsRootView::SettingsRootView(std::shared_ptr<SettingsViewModel> viewModel,
                                   std::shared_ptr<SettingsNavigationState> navigationState, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(std::move(viewModel))
    , m_navigationState(std::move(navigationState))
    , m_stack(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("SettingsRootView"));
    setMinimumSize(960, 640);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);

    m_generalPane = new GeneralSettingsPane(m_viewModel.get(), false);
    m_generalPage = new SettingsPage(m_generalPane, 680);
    m_generalPage->setObjectName(QStringLiteral("GeneralPage"));
    m_spacesPane = new SpaceConfigurationsView(m_viewModel.get());
    m_stack->addWidget(m_generalPage);
    m_stack->addWidget(m_spacesPane);
    showSelectedPane();

    SettingsViewModel* model = m_viewModel.get();
    connect(m_navigationState.get(), &SettingsNavigationState::selectedPaneChanged, this,
            &SettingsRootView::showSelectedPane);
    connect(model, &SettingsViewModel::isShowingPermissionDetailsChanged, this,
            &SettingsRootView::syncPermissionSheet);
    connect(model, &SettingsViewModel::isShowingImportConfirmationChanged, this,
            &SettingsRootView::syncImportConfirmation);
    connect(model, &SettingsViewModel::pendingImportSummaryChanged, this, &SettingsRootView::syncImportConfirmation);
    connect(model, &SettingsViewModel::importPrepared, this, &SettingsRootView::syncImportConfirmation);
    connect(model, &SettingsViewModel::errorMessageChanged, this, &SettingsRootView::syncErrorAlert);
}

SettingsRootView::~SettingsRootView() = default;

QWidget* SettingsRootView::currentPane() const
{
    return m_stack->currentWidget() == m_generalPage ? static_cast<QWidget*>(m_generalPane)
                                                      : static_cast<QWidget*>(m_spacesPane);
}

void SettingsRootView::showSelectedPane()
{
    m_stack->setCurrentWidget(m_navigationState->selectedPane() == SettingsPane::general
                                  ? m_generalPage
                                  : static_cast<QWidget*>(m_spacesPane));
}

void SettingsRootView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Coming on screen loads the window's copy of the configuration again.
    detach(m_viewModel->load());
    syncPermissionSheet();
    syncImportConfirmation();
    syncErrorAlert();
}

void SettingsRootView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        SettingsStyle::refreshTints(this);
    }
}

void SettingsRootView::syncPermissionSheet()
{
    if (!isVisible()) {
        return;
    }
    const bool showing = m_viewModel->isShowingPermissionDetails();
    if (showing && !m_permissionSheet) {
        m_permissionSheet = new PermissionDetailsSheet(m_viewModel.get(), window());
        connect(m_permissionSheet, &QDialog::finished, this, [this] {
            if (m_permissionSheet) {
                m_permissionSheet->deleteLater();
            }
            m_permissionSheet = nullptr;
            // Closing the sheet in any way writes false.
            m_viewModel->setShowingPermissionDetails(false);
        });
        m_permissionSheet->open();
    } else if (!showing && m_permissionSheet) {
        QPointer<PermissionDetailsSheet> sheet = m_permissionSheet;
        m_permissionSheet = nullptr;
        sheet->done(QDialog::Accepted);
        sheet->deleteLater();
    }
}

void SettingsRootView::syncImportConfirmation()
{
    if (!isVisible()) {
        return;
    }
    const bool showing = m_viewModel->isShowingImportConfirmation();
    const std::uint64_t preparation = m_viewModel->pendingImportPreparation();
    // A confirmation is for the file it names: when another preparation replaced that file while
    // it was up, it goes, and one for the new file comes in its place.
    if (!showing || m_importConfirmationPreparation != preparation) {
        SettingsStyle::withdrawAlert(m_importConfirmation, this, QMessageBox::Cancel);
    }
    if (!showing) {
        return;
    }
    const OptionalImportSummary& summary = m_viewModel->pendingImportSummary();
    const QString message = summary ? summary->confirmationMessage() : noPendingImportMessage;
    // Commands an import would run on the next switch are named before the user agrees to it.
    const std::optional<QString> commands = summary ? summary->enabledCustomActionsMessage() : std::nullopt;
    if (m_importConfirmation) {
        SettingsStyle::setPlainInformativeText(m_importConfirmation, message);
        if (auto* list = m_importConfirmation->findChild<QTextEdit*>(QStringLiteral("ImportedCommandsList"))) {
            fillCommandList(list, commands);
        }
        return;
    }
    auto* alert = new QMessageBox(window());
    alert->setObjectName(QStringLiteral("ReplaceSettingsAlert"));
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(QStringLiteral("Replace Varnulo Settings?"));
    alert->setText(QStringLiteral("Replace Varnulo Settings?"));
    SettingsStyle::setPlainInformativeText(alert, message);
    QPushButton* replace = alert->addButton(QStringLiteral("Replace Settings"), QMessageBox::DestructiveRole);
    replace->setAccessibleName(QStringLiteral("Replace Settings"));
    QPushButton* cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    alert->setWindowModality(Qt::WindowModal);
    widenAlert(alert);
    fillCommandList(addCommandList(alert), commands);
    m_importConfirmation = alert;
    m_importConfirmationPreparation = preparation;
    connect(alert, &QMessageBox::finished, this, [this, alert, replace, preparation] {
        const bool replacing = alert->clickedButton() == replace;
        if (m_importConfirmation == alert) {
            m_importConfirmation = nullptr;
        }
        alert->deleteLater();
        if (replacing) {
            // The file this confirmation named, as it stands now; the dismissal below cannot undo it.
            detach(m_viewModel->confirmImport(preparation));
        } else if (m_viewModel->isShowingImportConfirmation()
                   && m_viewModel->pendingImportPreparation() == preparation) {
            m_viewModel->cancelImport();
        }
    });
    alert->open();
}

void SettingsRootView::syncErrorAlert()
{
    if (!isVisible()) {
        return;
    }
    // A store's refusal may quote a name, a key or a command: their direction controls are shown.
    const OptionalText& stored = m_viewModel->errorMessage();
    const OptionalText message = stored ? OptionalText(IsolatedText::withVisibleControls(*stored)) : std::nullopt;
    if (message && !m_errorAlert) {
        auto* alert = new QMessageBox(window());
        alert->setObjectName(QStringLiteral("SettingsErrorAlert"));
        alert->setIcon(QMessageBox::Warning);
        alert->setWindowTitle(QStringLiteral("Varnulo Settings"));
        alert->setText(QStringLiteral("Varnulo Settings"));
        SettingsStyle::setPlainInformativeText(alert, *message);
        QPushButton* ok = alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        alert->setDefaultButton(ok);
        alert->setEscapeButton(ok);
        alert->setWindowModality(Qt::WindowModal);
        widenAlert(alert);
        m_errorAlert = alert;
        connect(alert, &QMessageBox::finished, this, [this, alert] {
            if (m_errorAlert == alert) {
                m_errorAlert = nullptr;
            }
            alert->deleteLater();
            m_viewModel->setErrorMessage(std::nullopt);
        });
        alert->open();
    } else if (message && m_errorAlert) {
        SettingsStyle::setPlainInformativeText(m_errorAlert, *message);
    } else if (!message) {
        SettingsStyle::withdrawAlert(m_errorAlert, this, QMessageBox::Ok);
    }
}

} // namespace varnulo
