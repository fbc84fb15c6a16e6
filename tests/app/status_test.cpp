// The device status frame against the Kestrel driver on the simulated HID bus: the connection
// text, the disconnect button, the tunes, the animation and the release; and the demo scale,
// which stays plugged and delivers each counting once.
#include "AppTestFixture.h"
#include "SimulatedKestrel.h"

#include "platform/Beep.h"
#include "app/startup/ScreenClasses.h"
#include "history/Periods.h"
#include "app/services/AppDevices.h"
#include "app/status/StatusFrame.h"

#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtWidgets/QLayout>
#include <QtWidgets/QPushButton>

namespace {

using platform::BeepRequest;

class StatusFrameTest : public AppTest {
protected:
    std::string LangText() const override { return "[enUS]\nActive=Working\nTfraStatus.Disconnect=Release scale\n"; }
    void SetUp() override
    {
        AppTest::SetUp();
        sim = std::make_unique<testsupport::SimulatedKestrel>();
    }
    void TearDown() override
    {
        frame.reset();
        sim.reset();
        AppTest::TearDown();
    }
    void Plug(KestrelSimulator::Config config) { scale = &sim->Plug(config); }
    // The simulated scale's devices and the scripted prompts.
    TScreenContext Context() { return {nullptr, nullptr, &sim->ScaleDevices(), &Prompts(), history::LocalNow}; }
    void MakeFrame() { frame = std::make_unique<TfraStatus>(nullptr, Context()); }

    TBrenmarkKestrel &Kestrel() { return sim->Driver(); }

    std::unique_ptr<testsupport::SimulatedKestrel> sim;
    KestrelSimulator *scale = nullptr;
    std::unique_ptr<TfraStatus> frame;
};

} // namespace

TEST_F(StatusFrameTest, CreatedWhileConnectedShowsActiveWithoutATune)
{
    Plug({2, 2, 4});
    ASSERT_TRUE(Kestrel().Connected());
    platform::BeepRecorder beeps;
    MakeFrame();
    EXPECT_EQ(frame->pnlDate()->Text(), "Active") << "untranslated";
    EXPECT_TRUE(frame->btnDisconnect()->isEnabled());
    EXPECT_EQ(frame->btnDisconnect()->text(), "Release scale");
    EXPECT_EQ(frame->pnlDate()->Tile(), -1);
    EXPECT_TRUE(beeps.Requests().empty());
    EXPECT_EQ(frame->Align(), TNoxAlign::Bottom);
}

TEST_F(StatusFrameTest, DisconnectedAtStart)
{
    MakeFrame();
    EXPECT_EQ(frame->pnlDate()->Text(), "");
    EXPECT_FALSE(frame->btnDisconnect()->isEnabled());
}

TEST_F(StatusFrameTest, FirstGenerationScaleCannotBeReleasedFromHere)
{
    Plug({1, 1, 1});
    ASSERT_EQ(Kestrel().Kind(), kestrel::ScaleKind::FirstGeneration);
    MakeFrame();
    EXPECT_EQ(frame->pnlDate()->Text(), "Active");
    EXPECT_FALSE(frame->btnDisconnect()->isEnabled());
}

TEST_F(StatusFrameTest, PluggedInAndRemovedPlayTheirTunes)
{
    MakeFrame();
    platform::BeepRecorder beeps;
    Plug({2, 2, 4});
    EXPECT_EQ(beeps.Requests(), (std::vector<BeepRequest>{{1000, 100}, {1100, 100}}));
    // One animation step is drawn at once, with the translated text.
    EXPECT_EQ(frame->pnlDate()->Text(), " Working");
    EXPECT_EQ(frame->pnlDate()->Tile(), 1);
    EXPECT_TRUE(frame->btnDisconnect()->isEnabled());
    beeps.Clear();
    sim->Unplug();
    EXPECT_EQ(beeps.Requests(), (std::vector<BeepRequest>{{1100, 100}, {1000, 100}}));
    EXPECT_EQ(frame->pnlDate()->Text(), "");
    EXPECT_FALSE(frame->btnDisconnect()->isEnabled());
}

TEST_F(StatusFrameTest, SixExchangesBringTheAnimationBack)
{
    Plug({2, 2, 4});
    MakeFrame();
    frame->resize(92, 76);
    frame->show();
    Kestrel().Release();
    const int first = frame->pnlDate()->Tile();
    const QImage firstPicture = frame->pnlDate()->grab().toImage();
    std::vector<int> tiles;
    for (int i = 0; i < TfraStatus::AnimationSteps; ++i) {
        Kestrel().Release(); // one exchange each
        tiles.push_back(frame->pnlDate()->Tile());
    }
    EXPECT_EQ(tiles.back(), first);
    EXPECT_EQ(tiles, (std::vector<int>{(first + 1) % 6, (first + 2) % 6, (first + 3) % 6, (first + 4) % 6,
                                       (first + 5) % 6, first}));
    // The tile is really drawn: another step looks different, the same step the same.
    EXPECT_EQ(frame->pnlDate()->grab().toImage(), firstPicture);
    Kestrel().Release();
    EXPECT_NE(frame->pnlDate()->grab().toImage(), firstPicture);
}

TEST_F(StatusFrameTest, DisconnectButtonReleasesTheScale)
{
    Plug({2, 2, 4});
    MakeFrame();
    ASSERT_EQ(scale->Releases(), 0);
    frame->btnDisconnect()->click();
    EXPECT_EQ(scale->Releases(), 1);
}

TEST_F(StatusFrameTest, RegisteredUnderControlIDOne)
{
    NoxSystemRef().RegisterControl(NoxControlID::Status,
                                   ScreenClass(NoxControlID::Status, std::make_shared<TScreenContext>(Context())));
    QWidget owner;
    INoxLink *link = NoxSystemRef().CreateControl(NoxControlID::Status, NoxComponentOf(&owner));
    ASSERT_NE(link, nullptr);
    auto *status = dynamic_cast<TfraStatus *>(link->GetComponent());
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->ComponentClassName(), "TfraStatus");
    // It hears the scale through the link system like every listener.
    EXPECT_TRUE(NoxSupports(link->GetComponent(), IKestrelListener::IID));
    delete status;
}

namespace {

// The frame's real translations, so that a long caption added to the fragment shows up here.
class StatusFrameTextsTest : public AppTest {
protected:
    std::string LangText() const override
    {
        QFile file(QStringLiteral(TW_SOURCE_DIR "/data/lang/devices.lang"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll().toStdString();
    }
};

} // namespace

TEST_F(StatusFrameTextsTest, CaptionsFitTheSidePanelInEveryLanguage)
{
    // The side panel is 92 pixels wide: a 1-pixel frame and a 1-pixel margin on each side leave 88.
    constexpr int FrameWidth = 88;
    // It lends the frame its large face; the frame must not inherit it.
    QWidget panel;
    QFont large(QStringLiteral("Tahoma"));
    large.setPointSize(16);
    panel.setFont(large);
    panel.resize(FrameWidth, 400);
    panel.show();
    ASSERT_EQ(Translations()->Sections(), (std::vector<std::string>{"enUS", "nlNL", "deDE"}));
    for (const std::string &language : Translations()->Sections()) {
        SCOPED_TRACE(language);
        Translations()->SetLanguage(language);
        TfraStatus frame(&panel, TScreenContext{nullptr, nullptr, &AppDevices::ProgramDevices(), &Prompts(), {}});
        frame.resize(FrameWidth, frame.height());
        frame.show();
        frame.layout()->activate();
        frame.DataExchanged(); // the translated state text with its tile

        const QPushButton *button = frame.btnDisconnect();
        EXPECT_FALSE(button->text().startsWith(QLatin1Char('['))) << "caption not translated";
        EXPECT_LE(button->sizeHint().width(), FrameWidth) << button->text().toStdString();
        EXPECT_LE(button->sizeHint().height(), button->height());

        const TStatusPanel *state = frame.pnlDate();
        ASSERT_FALSE(state->Text().trimmed().isEmpty());
        EXPECT_LE(state->fontMetrics().horizontalAdvance(state->Text()), state->TextRect().width())
            << state->Text().toStdString();
        EXPECT_LE(state->fontMetrics().height(), state->TextRect().height());
        // The 32-pixel tile stands inside the panel, clear of the text.
        EXPECT_GE(state->height(), 32 + 2);
        EXPECT_LT(state->TextRect().right(), state->width() - 40);
    }
}

TW_GUI_TEST_MAIN()

namespace {

class DemoScaleTest : public AppTest {
protected:
    void TearDown() override
    {
        AppDevices::Stop();
        AppTest::TearDown();
    }
    static bool WaitConnected(bool connected)
    {
        return QTest::qWaitFor(
            [connected] { return AppDevices::Scale() && AppDevices::Scale()->Connected() == connected; }, 10000);
    }
};

} // namespace

TEST_F(DemoScaleTest, StaysPluggedAndDeliversEachCountingOnceUntilUnplugged)
{
    AppDevices::Start(true);
    ASSERT_TRUE(AppDevices::IsKestrelDemo());
    ASSERT_TRUE(WaitConnected(true)) << "plugged a moment after start-up";
    ASSERT_NE(AppDevices::Kestrel(), nullptr) << "with the start-up counting";
    TBrenmarkResult counting;
    ASSERT_TRUE(AppDevices::Kestrel()->ReadResult(counting));
    EXPECT_EQ(counting.Currency, "EUR");
    QTest::qWait(50); // anything the read posted runs
    EXPECT_TRUE(AppDevices::Scale()->Connected()) << "the scale stays plugged after its counting";
    EXPECT_TRUE(AppDevices::DemoScalePlugged());
    EXPECT_EQ(AppDevices::Kestrel(), nullptr) << "its counting is delivered once";

    // Asked for a counting, it arrives again; an exchange without a counting read (as programming
    // is) leaves the counting waiting.
    const std::string before = AppDevices::Scale()->DevicePath();
    ASSERT_TRUE(AppDevices::ReplugDemoScale());
    EXPECT_TRUE(AppDevices::DemoCountingWaiting());
    // The driver has seen the scale leave and come back (on the bus it has a new path).
    ASSERT_TRUE(QTest::qWaitFor(
        [&before] { return AppDevices::Scale()->Connected() && AppDevices::Scale()->DevicePath() != before; }, 10000));
    ASSERT_NE(AppDevices::Kestrel(), nullptr);
    std::string slot1;
    ASSERT_TRUE(AppDevices::Scale()->ReadCurrencyName(1, slot1));
    AppDevices::Scale()->Release();
    EXPECT_NE(AppDevices::Kestrel(), nullptr) << "programming takes no counting";
    ASSERT_TRUE(AppDevices::Kestrel()->ReadResult(counting));
    EXPECT_EQ(AppDevices::Kestrel(), nullptr);

    // Unplugged from the menu it leaves; plugged in again it is there without a counting.
    ASSERT_TRUE(AppDevices::SetDemoScalePlugged(false));
    ASSERT_TRUE(WaitConnected(false));
    EXPECT_FALSE(AppDevices::DemoScalePlugged());
    ASSERT_TRUE(AppDevices::SetDemoScalePlugged(true));
    ASSERT_TRUE(WaitConnected(true));
    EXPECT_EQ(AppDevices::Kestrel(), nullptr);
    EXPECT_FALSE(AppDevices::DemoCountingWaiting());
}
