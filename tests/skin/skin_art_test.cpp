// The rendered skin keeps the contract the window relies on: the pack's
// numbers and sizes, an animated Start strip, the form's pictures.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <cstring>

#include "skin/image_pack.h"
#include "frontends/windowed/qt_image.h"
#include "skin/skin_button.h"
#include "platform/resources.h"
#include "tests/support/suite_setup.h"

namespace vorn {
namespace {

// The directory comes from a compile-time definition; as a QString it can be joined to file names
// with +.
const QString kSkinDir = VORN_SKIN_DIR;

class SkinArtTest : public testing::Test {
protected:
    // GoogleTest calls this once, before the first test object exists, so whatever it fills must
    // be static. The loading runs through setup_, which SetUp consults before each test.
    static void SetUpTestSuite() {
        setup_.Run([] {
            QFile file(kSkinDir + "/pack.bin");
            test::Require(file.open(QIODevice::ReadOnly),
                          "cannot read " + file.fileName().toStdString() + ": " +
                              (file.exists() ? file.errorString().toStdString() : "there is no such file"));
            const QByteArray data = file.readAll();
            std::vector<std::byte> bytes(static_cast<std::size_t>(data.size()));
            std::memcpy(bytes.data(), data.constData(), bytes.size());
            // ImagePack takes its bytes from the executable's resources, so the file is installed
            // as RcData 1 just before the pack is built with that number.
            platform::SetExecutableResources(
                platform::ResourceArchive({{platform::ResourceKey{platform::ResourceType::RcData, 1}, bytes}}));
            pack_ = std::make_unique<ImagePack>(1);
            // Leaves no resources behind for other suites. Pictures are decoded after this point,
            // so the pack must not need the archive once it is constructed.
            platform::SetExecutableResources(platform::ResourceArchive());
        });
    }
    // Frees the pack here instead of leaving it to the destruction of static objects at exit.
    static void TearDownTestSuite() { pack_.reset(); }
    void SetUp() override { setup_.Check(); }

    static QImage Image(int number) {
        vorn::Image decoded;
        pack_->GetImage(number, decoded);
        const QImage image = ToQImage(decoded);
        return image;
    }

    static test::SuiteSetup setup_;
    static std::unique_ptr<ImagePack> pack_;
};
test::SuiteSetup SkinArtTest::setup_;
std::unique_ptr<ImagePack> SkinArtTest::pack_;

TEST_F(SkinArtTest, BackgroundHasTheWindowSizeAndASoftEdge) {
    const QImage background = Image(-1);
    // Asserted first because the pixel reads below reach the last column and row, 979 and 599.
    ASSERT_EQ(background.size(), QSize(980, 600));
    ASSERT_TRUE(background.hasAlphaChannel());
    EXPECT_EQ(qAlpha(background.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(background.pixel(979, 599)), 0);
    EXPECT_EQ(qAlpha(background.pixel(490, 300)), 255);
    // Partly transparent pixels between the inside and the outside.
    const int edge = qAlpha(background.pixel(12, 300));
    EXPECT_GT(edge, 0);
    EXPECT_LT(edge, 255);
}

TEST_F(SkinArtTest, LargeButtonsInBothLanguages) {
    for (int base : {0, 100}) {
        for (int n : {50, 51, 52}) EXPECT_EQ(Image(base + n).size(), QSize(152, 52)) << base + n;
        EXPECT_EQ(Image(base + 53).size(), QSize(182, 52));
        EXPECT_EQ(Image(base + 55).size(), QSize(182, 52));
        const QImage strip = Image(base + 54);
        ASSERT_EQ(strip.size(), QSize(182, 2340));
        const FrameCut cut = CutFrameStrip(FromQImage(strip), {182, 52}, 45);
        ASSERT_EQ(cut.frames.size(), 45u);
        int changed = 0;
        for (std::size_t i = 1; i < cut.frames.size(); ++i) changed += cut.frames[i] != cut.frames[i - 1];
        EXPECT_GE(changed, 30) << "the Start button should animate";
        EXPECT_NE(Image(base + 51), Image(base + 52));
    }
    EXPECT_NE(Image(51), Image(151));  // captions differ by language
}

TEST_F(SkinArtTest, FormPicturesHaveTheFormsSizes) {
    const std::pair<const char*, QSize> buttons[] = {
        {"CloseBtn", {14, 14}},   {"MinBtn", {14, 14}},     {"ForumBtn", {18, 18}},
        {"FbBtn", {10, 18}},      {"WebsiteBtn", {20, 18}}, {"AccountBtn", {25, 18}},
        {"DiscordBtn", {24, 18}}, {"engBtn", {19, 12}},     {"secondlangBtn", {19, 12}},
    };
    for (const auto& [name, size] : buttons)
        for (const char* pose : {"up", "over", "down", "dis"}) {
            // A missing or unreadable file gives a null picture of size 0 x 0, so the size check
            // also covers presence, for 9 * 4 = 36 files.
            const QImage picture(kSkinDir + "/form/" + name + "_" + pose + ".png");
            EXPECT_EQ(picture.size(), size) << name << "_" << pose;
        }
    // Each row holds the name, the size shared by background and bar, and the size of the peak.
    const std::tuple<const char*, QSize, QSize> bars[] = {{"file_progress", {661, 18}, {15, 18}},
                                                          {"total_progress", {478, 22}, {155, 22}}};
    for (const auto& [name, size, peak] : bars) {
        EXPECT_EQ(QImage(kSkinDir + "/form/" + name + "_background.png").size(), size) << name;
        EXPECT_EQ(QImage(kSkinDir + "/form/" + name + "_bar.png").size(), size) << name;
        const QImage peakPicture(kSkinDir + "/form/" + name + "_peak.png");
        EXPECT_EQ(peakPicture.size(), peak) << name;
        // The peak is drawn over the bar, so its format must be able to hold transparency; this
        // does not check that some pixel is clear.
        EXPECT_TRUE(peakPicture.hasAlphaChannel()) << name;
    }
}

}  // namespace
}  // namespace vorn
