/*
 * Checks, for every enumeration in the typed list, that `rawValue` and that enumeration's reader
 * function map each case to a distinct text and back, and that the reader accepts nothing but
 * those exact texts. `TextReader` specializations give the tests one `read` call per enumeration.
 * `EnumerationName` names each typed instance after the Qt meta-enum. Both tests take the case
 * count from the meta-enum, so every enumeration must be registered with Qt's meta-object system.
 */
#include "Automation/ActionStatus.h"
#include "Automation/ActionType.h"
#include "Automation/BuiltInActionType.h"
#include "Automation/ProcessTerminationReason.h"
#include "Automation/RuleRunCancellationReason.h"
#include "Configuration/CustomActionRunCondition.h"
#include "Configuration/CustomActionType.h"
#include "Configuration/DesktopAvailability.h"
#include "Configuration/DesktopMode.h"
#include "Configuration/MenuBarDisplayMode.h"
#include "Configuration/TernaryAction.h"
#include "Diagnostics/DiagnosticEvent.h"
#include "SpaceInventory/ActiveDesktopTarget.h"
#include "SpaceInventory/InventoryRefreshReason.h"
#include "SpaceInventory/SpaceInventoryCaptureResult.h"
#include "SpaceInventory/SpaceInventorySnapshot.h"

#include <QMetaEnum>
#include <QSet>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace varnulo::test {
namespace {

// The function each enumeration's callers use to read a text back; `rawValue` writes it.
template <typename Enum>
struct TextReader;

// Each expansion specializes `TextReader` for one enumeration and forwards to its reader function;
// the macro is undefined right after the list so it stays local to this file.
#define VARNULO_TEXT_READER(Enum, function)                                                   \
    template <>                                                                               \
    struct TextReader<Enum> {                                                                 \
        static std::optional<Enum> read(const QString& text) { return function(text); }       \
    }

VARNULO_TEXT_READER(TernaryAction, ternaryActionFromRawValue);
VARNULO_TEXT_READER(CustomActionRunCondition, customActionRunConditionFromRawValue);
VARNULO_TEXT_READER(CustomActionType, customActionTypeFromRawValue);
VARNULO_TEXT_READER(DesktopAvailability, desktopAvailabilityFromRawValue);
VARNULO_TEXT_READER(DesktopMode, desktopModeFromRawValue);
VARNULO_TEXT_READER(MenuBarDisplayMode, menuBarDisplayModeFromRawValue);
VARNULO_TEXT_READER(DiagnosticLevel, diagnosticLevelFromRaw);
VARNULO_TEXT_READER(DiagnosticCategory, diagnosticCategoryFromRaw);
VARNULO_TEXT_READER(ActiveDesktopReason, activeDesktopReasonFromRaw);
VARNULO_TEXT_READER(InventoryRefreshReason, inventoryRefreshReasonFromRaw);
VARNULO_TEXT_READER(SpaceInventoryFailureKind, spaceInventoryFailureKindFromRaw);
VARNULO_TEXT_READER(SpaceKind, spaceKindFromRaw);
VARNULO_TEXT_READER(ActionStatus, actionStatusFromRawValue);
VARNULO_TEXT_READER(ActionType, actionTypeFromRawValue);
VARNULO_TEXT_READER(BuiltInActionType, builtInActionTypeFromRawValue);
VARNULO_TEXT_READER(ProcessTerminationReason, processTerminationReasonFromRawValue);
VARNULO_TEXT_READER(RuleRunCancellationReason, ruleRunCancellationReasonFromRaw);

#undef VARNULO_TEXT_READER

using Enumerations = ::testing::Types<TernaryAction, CustomActionRunCondition, CustomActionType, DesktopAvailability, DesktopMode,
                                      MenuBarDisplayMode, DiagnosticLevel, DiagnosticCategory, ActiveDesktopReason,
                                      InventoryRefreshReason, SpaceInventoryFailureKind, SpaceKind, ActionStatus, ActionType,
                                      BuiltInActionType, ProcessTerminationReason, RuleRunCancellationReason>;

// Gives each typed test instance the enumeration's meta-enum name; the index argument that
// GoogleTest passes is ignored.
struct EnumerationName {
    template <typename Enum>
    static std::string GetName(int)
    {
        return QMetaEnum::fromType<Enum>().enumName();
    }
};

template <typename Enum>
class EnumTextTest : public ::testing::Test {
protected:
    // The cases are declared without values, so they are 0, 1, ... in declaration order.
    static int caseCount() { return QMetaEnum::fromType<Enum>().keyCount(); }
};

TYPED_TEST_SUITE(EnumTextTest, Enumerations, EnumerationName);

// Every case has its own non-empty text and reads back as itself; a value past the last case
// has no text.
TYPED_TEST(EnumTextTest, EveryCaseRoundTripsThroughItsText)
{
    using Enum = TypeParam;
    // The meta-enum key count doubles as one past the last value, since cases are numbered from 0.
    const int count = TestFixture::caseCount();
    // With fewer than two cases the duplicate-text check would compare nothing.
    ASSERT_GE(count, 2);
    QSet<QString> texts;
    for (int index = 0; index < count; ++index) {
        // The cast relies on the cases being contiguous from 0; a case with an explicit gap would
        // be skipped or misread.
        const auto value = static_cast<Enum>(index);
        const QString text = rawValue(value);
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(text.isEmpty());
        EXPECT_TRUE(text.front().isLower()) << "a text is the case's name";
        // `texts` collects every text seen so far, so a text shared by any two cases fails on the
        // later one.
        EXPECT_FALSE(texts.contains(text)) << "two cases share a text";
        texts.insert(text);
        EXPECT_EQ(TextReader<Enum>::read(text), std::optional<Enum>(value));
    }
    // For three cases 0, 1 and 2, `count` is 3, which names no case and must give an empty text.
    EXPECT_TRUE(rawValue(static_cast<Enum>(count)).isEmpty());
}

// Only a case's exact text is read: no other letter case, padding, qualified or cut-off form,
// and nothing after an embedded NUL.
TYPED_TEST(EnumTextTest, RefusesEveryTextButACasesExactName)
{
    using Enum = TypeParam;
    const QMetaEnum meta = QMetaEnum::fromType<Enum>();
    // These inputs match no case's text whatever the enumeration: an empty string, free words, a
    // digit and a bare scope operator.
    for (const QString& text : {QString(), QStringLiteral("unknown case"), QStringLiteral("0"), QStringLiteral("::")}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(TextReader<Enum>::read(text), std::nullopt);
    }
    for (int index = 0; index < TestFixture::caseCount(); ++index) {
        const QString name = rawValue(static_cast<Enum>(index));
        const QString scope = QString::fromLatin1(meta.scope());
        const QString enumName = QString::fromLatin1(meta.enumName());
        // For a name such as "exited", the variants are "EXITED", "Exited", " exited", "exited\n",
        // "exite", "exitedx", the name with a trailing NUL and with text after one, its scope-,
        // enum- and fully-qualified forms, "::exited" and the case's number. `front` and `chopped`
        // need a non-empty name, which the round-trip test checks.
        const QString refused[] = {
            name.toUpper(),
            name.front().toUpper() + name.mid(1),
            QLatin1Char(' ') + name,
            name + QLatin1Char('\n'),
            name.chopped(1),
            name + QLatin1Char('x'),
            name + QChar(u'\0'),
            name + QChar(u'\0') + QStringLiteral("tail"),
            scope + QStringLiteral("::") + name,
            enumName + QStringLiteral("::") + name,
            scope + QStringLiteral("::") + enumName + QStringLiteral("::") + name,
            QStringLiteral("::") + name,
            QString::number(index),
        };
        for (const QString& text : refused) {
            // The trace shows both the variant and the case name it came from.
            SCOPED_TRACE(QStringLiteral("%1 from %2").arg(text, name).toStdString());
            EXPECT_EQ(TextReader<Enum>::read(text), std::nullopt);
        }
    }
}

} // namespace
} // namespace varnulo::test
