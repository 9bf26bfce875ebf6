#include <QApplication>
#include <gtest/gtest.h>

// Shared entry point: every suite runs with a QApplication on the main thread so that
// coroutines, timers and widgets behave as in the application.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
