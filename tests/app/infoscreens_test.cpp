// The about box, the information screen, the password prompt and the placeholder screens.
#include "AppTestFixture.h"

#include "platform/SettingsStore.h"
#include "shell/Settings.h"
#include "app/info/AboutBox.h"
#include "app/info/InformationFrame.h"
#include "app/services/GetPassword.h"
#include "app/services/Prompts.h"
#include "app/placeholders/PlaceholderFrame.h"
#include "visual/NoxPanel.h"
#include "app/services/DesktopLinks.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include <functional>
#include <optional>

namespace {

// Runs action on the next modal dialog as soon as it is shown.
void OnNextDialog(std::function<void(QWidget *)> action)
{
    // The timer has no parent and polls every 10 ms. OnNextDialog must be called before the call
    // that opens the dialog, because that call blocks in the dialog's modal loop, and the timer
    // fires inside that loop.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            // Stopping first keeps a second tick from running the action again while the action
            // itself is still busy with the dialog.
            timer->stop();
            // deleteLater rather than delete, because the lambda runs inside the timer's own
            // timeout signal.
            timer->deleteLater();
            action(modal);
        }
    });
    timer->start();
}

// Object names of the about box labels. They pair by index with the expected keys in the test, and
// the last two names differ from their keys.
const char *const kAboutLabels[] = {"ProductName",        "Version",   "Copyright", "Comments",
                                    "lblcheckForUpdates", "lblwebsite"};

} // namespace

using AboutBoxUntranslatedTest = AppTest;

TEST_F(AboutBoxUntranslatedTest, ShowsClassPrefixedKeysAndFixedCaption)
{
    TAboutBox box;
    // TAboutBox.About is translated in the other fixture, yet the caption stays the fixed "About"
    // there too.
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(box.size(), QSize(298, 244));
    const char *const keys[] = {"ProductName", "Version", "Copyright", "Comments", "CheckForUpdates", "Website"};
    for (size_t i = 0; i < std::size(keys); ++i) {
        QLabel *label = box.Label(kAboutLabels[i]);
        ASSERT_NE(label, nullptr) << kAboutLabels[i];
        // With no translation, each label shows its key prefixed with "TAboutBox.".
        EXPECT_EQ(label->text(), QStringLiteral("TAboutBox.") + QString::fromLatin1(keys[i]));
    }
    EXPECT_EQ(box.OkButton()->text(), QStringLiteral("TAboutBox.OK"));
    EXPECT_TRUE(box.OkButton()->isDefault());
    EXPECT_TRUE(box.Label("ProductName")->font().bold());
    EXPECT_TRUE(box.Label("lblwebsite")->font().underline());

    // Missing link translations pass the bare key on.
    std::vector<QUrl> opened;
    // The opener is replaced so the clicks record their URLs instead of opening them. It is reset
    // to nullptr before any assertion can leave the test early.
    DesktopLinks::SetOpener([&](const QUrl &u) { opened.push_back(u); });
    box.show();
    QTest::mouseClick(box.Label("lblcheckForUpdates"), Qt::LeftButton);
    QTest::mouseClick(box.Label("lblwebsite"), Qt::LeftButton);
    DesktopLinks::SetOpener(nullptr);
    ASSERT_EQ(opened.size(), 2u);
    // The link keys have no class prefix, so an untranslated link turns into a URL whose path ends
    // in the bare key.
    EXPECT_TRUE(opened[0].path().endsWith(QStringLiteral("/CheckForUpdatesCommand")));
    EXPECT_TRUE(opened[1].path().endsWith(QStringLiteral("/WebsiteCommand")));
}

class AboutBoxTranslatedTest : public AppTest {
protected:
    std::string LangText() const override
    {
        return "[enUS]\nTAboutBox.ProductName=Tallywise\nTAboutBox.Version=Version %s\nTAboutBox.OK=Close\n"
               "CheckForUpdatesCommand=https://updates.example/\nWebsiteCommand=https://www.example.org/\n"
               "TAboutBox.About=Not used\n";
    }
};

TEST_F(AboutBoxTranslatedTest, ShowsTranslationsAndOpensTheirAddresses)
{
    TAboutBox box;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About")) << "the caption is never translated";
    EXPECT_EQ(box.Label("ProductName")->text(), QStringLiteral("Tallywise"));
    // "%s" in the translation is replaced by the build's version macro, joined here by literal
    // concatenation.
    EXPECT_EQ(box.Label("Version")->text(), QStringLiteral("Version " TALLYWISE_VERSION));
    EXPECT_EQ(box.OkButton()->text(), QStringLiteral("Close"));

    std::vector<QUrl> opened;
    DesktopLinks::SetOpener([&](const QUrl &u) { opened.push_back(u); });
    box.show();
    QTest::mouseClick(box.Label("lblcheckForUpdates"), Qt::LeftButton);
    QTest::mouseClick(box.Label("lblwebsite"), Qt::LeftButton);
    DesktopLinks::SetOpener(nullptr);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://updates.example/")));
    EXPECT_EQ(opened[1], QUrl(QStringLiteral("https://www.example.org/")));

    QTest::mouseClick(box.OkButton(), Qt::LeftButton);
    // The translated OK button still accepts and closes the dialog.
    EXPECT_EQ(box.result(), QDialog::Accepted);
    EXPECT_FALSE(box.isVisible());
}

using InformationFrameTest = AppTest;

TEST_F(InformationFrameTest, TitledPanelWithTheFixedLines)
{
    QWidget host;
    // The frame is deleted explicitly at the end of the test, before host goes out of scope.
    auto *frame = new TfraInformation(&host, TScreenContext{nullptr, nullptr, nullptr, &Prompts(), {}});
    EXPECT_EQ(frame->MainPanel()->Caption(), QStringLiteral("TfraInformation.Information"));
    EXPECT_EQ(frame->MainPanel()->TitleHeight(), 24) << "the standard panel look is applied";
    EXPECT_EQ(frame->MainPanel()->BorderWidth(), 6);
    // Shown, the memo sits below the title bar and inside the border.
    host.resize(600, 300);
    frame->resize(600, 300);
    host.show();
    QCoreApplication::processEvents();
    // (6, 30) is the 6-pixel border on the left and, from the top, that border plus the 24-pixel
    // title.
    EXPECT_EQ(frame->Memo()->geometry().topLeft(), QPoint(6, 30));
    EXPECT_TRUE(frame->Memo()->isReadOnly());
    EXPECT_EQ(frame->Memo()->toPlainText(),
              QStringLiteral("links to help / documentation / ...\n\nVersion number\n\nLink to Brenmark website."));
    delete frame;
}

using PlaceholderTest = AppTest;

TEST_F(PlaceholderTest, EachUnbuiltScreenShowsItsName)
{
    struct Case {
        int id;
        const char *title;
    };
    // ID 1 is the status screen, the only one expected to be aligned to the bottom; the others
    // have no alignment.
    const Case cases[] = {{3, "TfraPlaceholder.Settings"},
                          {4, "TfraPlaceholder.Users"},
                          {5, "TfraPlaceholder.Count"},
                          {6, "TfraPlaceholder.History"},
                          {1, "TfraPlaceholder.Status"}};
    QWidget host;
    for (const Case &c : cases) {
        NoxSystemRef().RegisterControl(c.id, TfraPlaceholder::ClassFor(c.id));
        INoxLink *link = NoxCreateControlIn(c.id, nullptr, &host);
        auto *frame = dynamic_cast<TfraPlaceholder *>(NoxGetControl(link));
        ASSERT_NE(frame, nullptr) << c.id;
        EXPECT_EQ(frame->ControlID(), c.id);
        EXPECT_EQ(frame->MainPanel()->Caption(), QString::fromLatin1(c.title));
        EXPECT_EQ(frame->Notice()->text(), QStringLiteral("TfraPlaceholder.NotAvailable"));
        EXPECT_EQ(frame->Align(), c.id == 1 ? TNoxAlign::Bottom : TNoxAlign::None);
        // Each frame is deleted before the next case. TearDown later unregisters every control ID
        // registered here and expects no links to remain.
        delete frame;
    }
}

using PasswordDialogTest = AppTest;

TEST_F(PasswordDialogTest, OkReturnsTheEntryAndCancelNothing)
{
    {
        TfrmGetPassword dialog;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("TfrmGetPassword.GetPassword"));
        EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(dialog.OkButton()->isDefault());
        EXPECT_EQ(dialog.CancelButton()->text(), QStringLiteral("TfrmGetPassword.Cancel"));
    }
    // The action runs while TDialogPrompts().Password is blocked in the dialog's modal loop. Its
    // ASSERT only returns from the lambda, not from the test.
    OnNextDialog([](QWidget *w) {
        auto *d = qobject_cast<TfrmGetPassword *>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->focusWidget(), d->PasswordEdit()) << "the edit has the focus when the dialog opens";
        QTest::keyClicks(d->PasswordEdit(), QStringLiteral("geheim"));
        // insert() bypasses key simulation for the non-ASCII text, and the expected result shows
        // those characters reach the returned std::string.
        d->PasswordEdit()->insert(QStringLiteral(" é"));    // typed keys are ASCII only
        QTest::keyClick(d->PasswordEdit(), Qt::Key_Return); // Enter triggers the default button
    });
    EXPECT_EQ(TDialogPrompts().Password(nullptr), std::optional<std::string>("geheim é"));

    OnNextDialog([](QWidget *w) {
        auto *d = qobject_cast<TfrmGetPassword *>(w);
        ASSERT_NE(d, nullptr);
        QTest::keyClicks(d->PasswordEdit(), QStringLiteral("x"));
        QTest::mouseClick(d->CancelButton(), Qt::LeftButton);
    });
    // Cancel yields nullopt even though text was typed.
    EXPECT_EQ(TDialogPrompts().Password(nullptr), std::nullopt);
}

TEST_F(PasswordDialogTest, SettingsAskThroughTheDialogUntilTheRightEntry)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    // The settings store lives in a temporary directory, away from the user's real configuration.
    TSettings &settings = CreateSettings(std::make_shared<platform::SettingsStore>(config.path().toStdString()));
    settings.Password = TSettings::PasswordDigest("secret");
    // CheckPassword asks through this callback, so every attempt below goes through the real
    // password dialog.
    settings.SetPasswordPrompt([] { return TDialogPrompts().Password(nullptr); }); // as start-up does

    struct Attempt {
        const char *entry; // nullptr: cancel
        bool unlocked;
    };
    // A wrong entry and a cancel both leave the settings locked; only the matching entry unlocks
    // them.
    const Attempt attempts[] = {{"wrong", false}, {nullptr, false}, {"secret", true}};
    for (const Attempt &a : attempts) {
        OnNextDialog([a](QWidget *w) {
            auto *d = qobject_cast<TfrmGetPassword *>(w);
            ASSERT_NE(d, nullptr);
            if (!a.entry) {
                d->reject();
                return;
            }
            d->PasswordEdit()->setText(QString::fromUtf8(a.entry));
            d->accept();
        });
        // CheckPassword blocks in the prompt until the armed action accepts or rejects the dialog.
        EXPECT_EQ(settings.CheckPassword(), a.unlocked) << (a.entry ? a.entry : "cancel");
        EXPECT_EQ(settings.Unlocked, a.unlocked);
    }
    // Unlocked: no further prompt (a dialog would block the test).
    EXPECT_TRUE(settings.CheckPassword());
    // Pairs with CreateSettings above, before the fixture's TearDown runs.
    DestroySettings();
}

// Expands to main(): a QApplication forced onto the offscreen platform around GoogleTest.
TW_GUI_TEST_MAIN()
