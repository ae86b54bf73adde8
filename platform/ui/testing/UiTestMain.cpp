// Runs the tests inside a QApplication on the offscreen platform (unless the environment names
// another), so no window reaches a screen and test discovery needs no display.
#include <QApplication>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    // As the programs' own application leaves it (vlm::ui::EnsureApplication).
    std::setlocale(LC_NUMERIC, "C");
    return RUN_ALL_TESTS();
}
