#include <QApplication>

#include <gtest/gtest.h>

// Every test binary runs with a real application object on the offscreen platform,
// so widgets, timers, sockets and processes behave as in the product.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
