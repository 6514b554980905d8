// Texts, fonts and the language switch of the foreground window.
#include <gtest/gtest.h>

#include "frontends/windowed/skin_widgets.h"
#include "platform/resources.h"
#include "settings/languages.h"
#include "tests/gui/gui_rig.h"
#include "window/starting_language.h"

namespace vorn::test {
namespace {

QString Q(const char16_t* text) { return QString::fromStdU16String(text); }

// Each test starts with a window whose first pass has ended, because SwitchLanguage refuses while
// a pass is running.
class Languages : public ::testing::Test {
protected:
    void SetUp() override {
        fg = rig.MakeForeground();
        ASSERT_TRUE(rig.WaitForPass(*fg));
    }
    // The window goes first, while the rig's ports and server are still there for it.
    void TearDown() override { fg.reset(); }

    // The tag decides what a language switch does with the caption: a positive one names the text
    // to show, a negative one also carries a path over, and zero leaves the caption alone.
    void ShowStatus(int tag, const QString& caption) {
        SkinLabel& status = fg->Controller().Controls().Label("lblStatus");
        status.SetTag(tag);
        status.SetCaption(FromQString(caption));
    }
    // The pictures are of one colour, so a single point is enough; (10, 10) is well clear of the
    // hole at (2, 3).
    QColor ButtonColour(ImageButton* button, ImageButtonState state) {
        return QColor::fromRgba(button->Core().PictureOf(state).Pixel(10, 10));
    }

    GuiRig rig;
    std::unique_ptr<SkinForm> fg;
};

// Each block is asked for by its base, and a text's index in the list is its number within the
// block, the same in both languages.
TEST_F(Languages, StringTableHasBothBlocksWhole) {
    const TextList english = LoadLanguageTexts(0);
    const TextList arabic = LoadLanguageTexts(100);
    ASSERT_EQ(english.size(), std::size_t(text::Count));
    ASSERT_EQ(arabic.size(), std::size_t(text::Count));
    EXPECT_EQ(english[0], u"Cambria|Cambria");
    EXPECT_EQ(english[2], u"Checking ");  // trailing blank kept
    EXPECT_EQ(english[16], u"FILE IN USE!\n\nYour game is running or file is being used by a different application. "
                           u"Please close the game first and try again!");
    EXPECT_EQ(arabic[4], u"تحميل %s");
    EXPECT_EQ(arabic[16], english[16]);
    // The first text names a font as resource and face with a bar between them. Without a bar the
    // whole text is the face and the resource name is empty.
    EXPECT_EQ(FontResourceOf(english[0]), "Cambria");
    EXPECT_EQ(FontFaceOf(english[0]), u"Cambria");
    EXPECT_EQ(FontFaceOf(u"NoBar"), u"NoBar");
    EXPECT_EQ(FontResourceOf(u"NoBar"), "");
}

// On a system whose interface is in Arabic the launcher starts in Arabic,
// its large buttons included, and the language buttons still switch.
TEST(StartingLanguage, TheSystemsWhereTheLauncherHasIt) {
    GuiRig rig;
    // Takes over from the rig's "C.UTF-8" and has to come before the window, which picks its
    // language when it is created.
    ScopedEnv arabic("LC_ALL", "ar_EG.UTF-8");
    auto fg = rig.MakeForeground();
    EXPECT_EQ(fg->CurrentLanguageBase(), 100);
    EXPECT_EQ(fg->CurrentTexts().at(7), u"جميع الملفات محدثة");
    EXPECT_EQ(QColor::fromRgba(fg->FullCheckBtn->Core().PictureOf(ImageButtonState::ibUp).Pixel(10, 10)),
              LanguageColour(100));
    // The switch below would be refused if the first pass were still running.
    ASSERT_TRUE(rig.WaitForPass(*fg));
    EXPECT_EQ(fg->lblStatus->text(), Q(u"جميع الملفات محدثة"));
    ASSERT_TRUE(fg->Controller().SwitchLanguage(0));
    EXPECT_EQ(fg->lblStatus->text(), "All files are up to date");

    ScopedEnv other("LC_ALL", "de_DE.UTF-8");  // a language the launcher has not: the first
    EXPECT_EQ(StartingLanguage().base, 0);
}

// The table, the string table and the form say the same languages.
TEST_F(Languages, EveryLanguageOfTheTableHasItsTextsAndItsButton) {
    // The namespace is spelled out because the fixture class of the same name hides the table
    // here.
    for (const Language& language : vorn::Languages) {
        SCOPED_TRACE(language.suffix);
        EXPECT_EQ(LoadLanguageTexts(language.base).size(), std::size_t(text::Count));
        auto* button = fg->findChild<ImageButton*>(QString::fromLatin1(language.button));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(fg->Controller().Controls().Place(button->objectName().toStdString()).tag, language.base);
    }
}

// Numbers 200, 201 and 202 are present and 203 is not, so the block has three texts and 204 and
// 205 are never reached. A block without its first text is empty, not an error.
TEST_F(Languages, ABlockEndsAtItsFirstMissingText) {
    // A copy is changed and then installed whole. It stays in force after this test, until the
    // next rig installs its own archive.
    auto archive = platform::ExecutableResources();
    for (int id : {200, 201, 202, 204, 205})
        archive.Put({platform::ResourceType::String, id}, {std::byte{'x'}});
    platform::SetExecutableResources(archive);
    EXPECT_EQ(LoadLanguageTexts(200).size(), 3u);
    EXPECT_TRUE(LoadLanguageTexts(300).empty());
}

TEST_F(Languages, CreationStartsInTheFirstLanguage) {
    EXPECT_EQ(fg->CurrentLanguageBase(), 0);
    EXPECT_EQ(fg->fileProgress->text(), "File Progress");
    EXPECT_EQ(fg->totalProgress->text(), "Total Progress");
    EXPECT_EQ(ButtonColour(fg->FullCheckBtn, ImageButtonState::ibUp), LanguageColour(0));
}

// The caption comes from the new language's list at the tag's index, 7 here; the old caption isn't
// needed for it.
TEST_F(Languages, PositiveTagShowsThatTextInTheNewLanguage) {
    ShowStatus(7, "All files are up to date");
    ASSERT_TRUE(fg->Controller().SwitchLanguage(100));
    EXPECT_EQ(fg->lblStatus->text(), Q(u"جميع الملفات محدثة"));
    EXPECT_EQ(fg->lblStatus->font().family(), "Cambria");
    EXPECT_EQ(fg->CurrentTexts().at(7), u"جميع الملفات محدثة");
    EXPECT_EQ(fg->fileProgress->text(), Q(u"حميل"));
    EXPECT_EQ(fg->totalProgress->text(), Q(u"جاري ال"));
    // All three states are checked, because a switch has to replace the whole set and not just the
    // picture on show.
    for (auto state : {ImageButtonState::ibDisabled, ImageButtonState::ibUp, ImageButtonState::ibDown})
        EXPECT_EQ(ButtonColour(fg->StartBtn, state), LanguageColour(100));
    // The enabled button shows its new normal picture at once.
    EXPECT_EQ(QColor::fromRgba(fg->StartBtn->Picture().Pixel(10, 10)), LanguageColour(100));
}

// With -4 the path isn't stored apart: it is taken out of the shown caption and put where text 4
// of the new language has its %s. Going back gives the first caption again, so nothing is lost on
// the way.
TEST_F(Languages, NegativeTagCarriesThePathAcrossBothWays) {
    ShowStatus(-4, "Downloading data\\maps\\town.dat");
    ASSERT_TRUE(fg->Controller().SwitchLanguage(100));
    EXPECT_EQ(fg->lblStatus->text(), Q(u"تحميل data\\maps\\town.dat"));  // the marker takes the path
    ASSERT_TRUE(fg->Controller().SwitchLanguage(0));
    EXPECT_EQ(fg->lblStatus->text(), "Downloading data\\maps\\town.dat");
}

TEST_F(Languages, TagZeroKeepsStatusAndFontsButChangesCaptionsAndPictures) {
    ShowStatus(0, "custom");
    // A face that no language uses, so any change of font by the switch would show.
    QFont other = fg->lblStatus->font();
    other.setFamily("Other Face");
    fg->lblStatus->setFont(other);
    ASSERT_TRUE(fg->Controller().SwitchLanguage(100));
    EXPECT_EQ(fg->lblStatus->text(), "custom");
    EXPECT_EQ(fg->lblStatus->font().family(), "Other Face");
    EXPECT_EQ(fg->fileProgress->text(), Q(u"حميل"));
    // QColor compares 16 bits per channel while the picture kept 8, so the computed lighter colour
    // is cut down with rgb() on both sides.
    EXPECT_EQ(ButtonColour(fg->StartBtn, ImageButtonState::ibOver).rgb(), LanguageColour(100).lighter().rgb());
    EXPECT_EQ(ButtonColour(fg->FullCheckBtn, ImageButtonState::ibDisabled), LanguageColour(100));
}

// With tag 7 a real switch would write text 7 over this caption. That it survives shows that the
// call returned before touching any control.
TEST_F(Languages, SwitchingToTheCurrentLanguageChangesNothing) {
    ShowStatus(7, "changed by hand");
    EXPECT_FALSE(fg->Controller().SwitchLanguage(0));
    EXPECT_EQ(fg->lblStatus->text(), "changed by hand");
}

TEST_F(Languages, LanguageButtonsUseTheirTagsAsBase) {
    // The empty caption shows that text 3 comes from the language's list and not from what was on
    // the label.
    ShowStatus(3, "");
    fg->Controller().secondlangBtnClick();
    EXPECT_EQ(fg->CurrentLanguageBase(), 100);
    EXPECT_EQ(fg->lblStatus->text(), Q(u"لم يتم تحديث الملفات"));
    fg->Controller().engBtnClick();
    EXPECT_EQ(fg->CurrentLanguageBase(), 0);
    EXPECT_EQ(fg->lblStatus->text(), "Could not update files");
}

// Not a test of the fixture, which would already have waited for the pass to end.
TEST(LanguagesDuringAPass, TextsStayWhileAPassReadsThem) {
    GuiRig rig;
    // A slow manifest keeps the first pass running.
    rig.server.Script("files.xml", HttpServer::Reply::Pieces(4, std::chrono::milliseconds(150)));
    // Creating the window starts the pass, so the slow reply has to be scripted before this.
    auto fg = rig.MakeForeground();
    ASSERT_TRUE(fg->PassRunning());
    EXPECT_FALSE(fg->Controller().SwitchLanguage(100));
    EXPECT_EQ(fg->CurrentLanguageBase(), 0);
    ASSERT_TRUE(rig.WaitForPass(*fg));
    // The same call that was refused above now succeeds, so the refusal left nothing behind that
    // blocks a later switch.
    EXPECT_TRUE(fg->Controller().SwitchLanguage(100));
}

}  // namespace
}  // namespace vorn::test
