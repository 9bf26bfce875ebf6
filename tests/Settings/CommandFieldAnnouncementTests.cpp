// What assistive tools hear of the command field's changes: Qt's accessibility events, here with the
// accessibility bridge active on the session's accessibility bus. Whatever changes the command (the
// keys, paste and cut, an assistive tool's own edits, undo and redo, the owner's new command or type
// choice), the text a tool read before, with every change it heard applied in order, is the stored
// command; and each text it hears removed is the text that stood there. The field shows a command
// in blocks ("\r\n" is one block end, a long line is cut where the command has no break, U+FDD0
// stands in the document as U+206A), so a change heard in the document's terms misleads the tool.
#include "Settings/CommandDisplayText.h"
#include "Settings/CommandField.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QRandomGenerator>
#include <QTest>

#include <gtest/gtest.h>

namespace varnulo::test {
namespace {

// What one assistive tool knows of the field: the text it read, kept up to date by the changes it
// hears, and what did not fit.
struct Listener {
    const QObject* field = nullptr;
    QString text;
    QStringList faults;

    void replace(int position, const QString& removed, const QString& inserted)
    {
        if (position < 0 || position + removed.size() > text.size()) {
            faults.append(QStringLiteral("a change at %1 of %2 characters heard in a text of %3")
                              .arg(position)
                              .arg(removed.size())
                              .arg(text.size()));
            return;
        }
        if (text.mid(position, removed.size()) != removed) {
            faults.append(QStringLiteral("heard \"%1\" removed at %2 where \"%3\" stood")
                              .arg(removed, QString::number(position), text.mid(position, removed.size())));
        }
        text.replace(position, removed.size(), inserted);
    }
};

Listener* listener = nullptr;

void hear(QAccessibleEvent* event)
{
    if (!listener || event->object() != listener->field) {
        return;
    }
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto* change = static_cast<QAccessibleTextInsertEvent*>(event);
        listener->replace(change->changePosition(), QString(), change->textInserted());
        break;
    }
    case QAccessible::TextRemoved: {
        const auto* change = static_cast<QAccessibleTextRemoveEvent*>(event);
        listener->replace(change->changePosition(), change->textRemoved(), QString());
        break;
    }
    case QAccessible::TextUpdated: {
        const auto* change = static_cast<QAccessibleTextUpdateEvent*>(event);
        listener->replace(change->changePosition(), change->textRemoved(), change->textInserted());
        break;
    }
    default:
        break;
    }
}

quint32 seedFromEnvironment()
{
    bool ok = false;
    const quint32 seed = qEnvironmentVariable("VARNULO_TEST_SEED").toUInt(&ok);
    return ok ? seed : QRandomGenerator::global()->generate();
}

QString longLine(int length)
{
    QString line;
    for (int index = 0; index < length; ++index) {
        line += QChar(u'a' + index % 26);
    }
    return line;
}

class CommandFieldAnnouncementTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs a display";
        // The accessibility bus starts when first asked for, as a screen reader would; the bridge turns
        // on once it has reached it.
        const QDBusMessage reply = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
            QDBus::Block, 30000);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, 60000))
            << "accessibility did not turn on";
        m_previous = QAccessible::installUpdateHandler(hear);
    }

    void TearDown() override
    {
        QAccessible::installUpdateHandler(m_previous);
        listener = nullptr;
    }

private:
    QAccessible::UpdateHandler m_previous = nullptr;
};

// A random history of every kind of change, over commands whose document differs from them in each
// way it can: after every step what the tool heard adds up to the stored command.
TEST_F(CommandFieldAnnouncementTest, WhatAToolHearsAddsUpToTheStoredCommand)
{
    const quint32 seed = seedFromEnvironment();
    SCOPED_TRACE(testing::Message() << "VARNULO_TEST_SEED=" << seed);
    QRandomGenerator random(seed);
    const QString start = QStringLiteral("echo one\r\necho \u202Etwo\u202C\rthree\uFDD0four\u2029") + longLine(2500)
        + QStringLiteral("\r\nend\uFDD1");
    const QList<QChar> alphabet = {u'a', u'b', u' ', u'\n', u'\r', QChar(0x2029), QChar(0x202E), QChar(0xFDD0),
                                   QChar(0xFDD1), QChar(0x206A)};
    const auto piece = [&](int longest) {
        QString text;
        const int length = static_cast<int>(random.bounded(1, longest + 1));
        for (int index = 0; index < length; ++index) {
            text += alphabet.at(static_cast<qsizetype>(random.bounded(static_cast<int>(alphabet.size()))));
        }
        return text;
    };

    CommandField field;
    field.resize(500, 300);
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    field.setFocus();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&field);
    ASSERT_TRUE(accessible && accessible->textInterface() && accessible->editableTextInterface());
    Listener heard{&field, QString(), {}};
    listener = &heard;
    field.setCommand(start);
    ASSERT_EQ(heard.text, start) << heard.faults.join(u'\n').toStdString();

    for (int step = 0; step < 300; ++step) {
        const int length = static_cast<int>(field.command().size());
        const int from = static_cast<int>(random.bounded(length + 1));
        const int to = from + static_cast<int>(random.bounded(std::min(length - from, 40) + 1));
        accessible->textInterface()->setSelection(0, from, to);
        const int way = static_cast<int>(random.bounded(13));
        switch (way) {
        case 0:
            QTest::keyClicks(&field, QStringLiteral("ab c"));
            break;
        case 1:
            QTest::keyClick(&field, Qt::Key_Return);
            break;
        case 2:
            QTest::keyClick(&field, Qt::Key_Backspace);
            break;
        case 3:
            QTest::keyClick(&field, Qt::Key_Delete);
            break;
        case 4:
            QApplication::clipboard()->setText(piece(8));
            QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
            break;
        case 5:
            QTest::keyClick(&field, Qt::Key_X, Qt::ControlModifier);
            break;
        case 6:
            accessible->editableTextInterface()->insertText(from, piece(5));
            break;
        case 7:
            accessible->editableTextInterface()->deleteText(from, to);
            break;
        case 8:
            accessible->editableTextInterface()->replaceText(from, to, piece(5));
            break;
        case 9:
            QTest::keyClick(&field, Qt::Key_Z, Qt::ControlModifier);
            break;
        case 10:
            QTest::keyClick(&field, Qt::Key_Z, Qt::ShiftModifier | Qt::ControlModifier);
            break;
        case 11:
            // The owner shows a command changed elsewhere (another window's edit, an import).
            field.setCommand(field.command().left(from) + piece(3) + field.command().mid(to));
            break;
        default:
            // A type choice that puts another command in, one step with it.
            field.recordOwnerStep(random.bounded(2) ? QStringLiteral("Shortcut Name") : start, 0, 2);
            break;
        }
        // An outside removal is taken in the next turn of the event loop.
        QCoreApplication::sendPostedEvents(&field, QEvent::MetaCall);
        ASSERT_TRUE(heard.faults.isEmpty()) << "step " << step << " (way " << way << "): "
                                            << heard.faults.join(u'\n').toStdString();
        ASSERT_EQ(heard.text, field.command()) << "step " << step << " (way " << way << ")";
        ASSERT_EQ(accessible->textInterface()->text(0, accessible->textInterface()->characterCount()), field.command())
            << "step " << step;
    }
}

} // namespace
} // namespace varnulo::test
