// The Qt side of the platform layer: calls into the window thread, the
// taskbar progress signal, fonts from memory.
#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QFontDatabase>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

#include "platform/qt/dialogs.h"
#include "platform/qt/fonts.h"
#include "platform/resources.h"
#include "platform/qt/taskbar_dbus.h"
#include "tests/gui/gui_rig.h"

namespace vorn::test {
namespace {

// The worker's call has to come out on the thread that owns qApp, and Synchronize may not return
// before the call has run. The test's own thread is that window thread, so it has to keep waiting
// in WaitUntil while the worker is blocked.
TEST(QtWindowThread, CallsFromAWorkerRunOnTheWindowThreadAndWait) {
    platform::QtWindowThread windowThread(qApp);
    QThread* ranOn = nullptr;
    // Atomic because this thread polls it while the worker still runs; ranOn can be a plain
    // pointer, since it is read only after the join.
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        windowThread.Synchronize([&] { ranOn = QThread::currentThread(); });
        returned = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return returned.load(); }));
    // Joining before the wait would deadlock: the worker would wait for this thread to run its
    // call, and this thread for the worker to end.
    worker.join();
    EXPECT_EQ(ranOn, qApp->thread());
}

// The exception is thrown on the window thread and has to be rethrown in the worker, where
// Synchronize was called. The try block sits inside the worker because an exception leaving a
// thread's function ends the whole process.
TEST(QtWindowThread, AnErrorOfTheCallReachesTheCaller) {
    platform::QtWindowThread windowThread(qApp);
    std::string caught;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        try {
            windowThread.Synchronize([] { throw std::runtime_error("No such image!"); });
        } catch (const std::runtime_error& error) {
            caught = error.what();
        }
        done = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(caught, "No such image!");
}

// On the window thread neither call goes through the event loop, so both increments are visible at
// once and calls is 2.
TEST(QtWindowThread, OnTheWindowThreadBothRunAtOnce) {
    platform::QtWindowThread windowThread(qApp);
    int calls = 0;
    windowThread.Synchronize([&] { ++calls; });
    windowThread.Queue([&] { ++calls; });
    EXPECT_EQ(calls, 2);
    // Queued from a worker: runs later, on the window thread.
    std::thread worker([&] { windowThread.Queue([&] { calls += 10; }); });
    // Joining first is fine here, unlike with Synchronize, since Queue does not wait for its call.
    // The join handles no events either, so the count is still 2 on the next line and becomes 2 +
    // 10 = 12 only once WaitUntil lets the queued call run.
    worker.join();
    EXPECT_EQ(calls, 2);
    ASSERT_TRUE(WaitUntil([&] { return calls == 12; }));
}

// Boxes show server replies and paths: markup in them stays text.
TEST(QtDialogs, TextIsShownAsPlainText) {
    const std::string reply = "<html><b>Missing</b> <a href='x'>a.txt</a>.bz2<img src='y'></html>";
    QString shown;
    // Starts as something other than PlainText, so the check below also fails if the timer never
    // meets a box.
    Qt::TextFormat format = Qt::AutoText;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible()) continue;
            format = box->textFormat();
            // The box's own format is not enough: the label that draws the text must hold the same
            // text and be plain too. Otherwise shown stays empty and the comparison with reply
            // fails.
            for (auto* label : box->findChildren<QLabel*>())
                if (label->text() == box->text() && label->textFormat() == Qt::PlainText) shown = label->text();
            box->accept();
        }
    });
    // Started before the box opens, because MessageBox returns only after the box is closed; the
    // timer fires while the box waits, and accept() ends that wait.
    closer.start(10);
    platform::QtDialogs dialogs(qApp);
    dialogs.MessageBox(reply, "Unable to download...", platform::Icon::Error);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(shown.toStdString(), reply);
}

// A box has no owner: while it waits for the player, the skin's buttons still
// work (Close among them).
TEST(QtDialogs, BoxLeavesTheOtherWindowsWorking) {
    QWidget window;
    window.resize(60, 40);
    auto* button = new ImageButton(&window);
    button->SetBounds(QRect(0, 0, 30, 20));
    button->Core().SetUpPict(Image(30, 20, AlphaKind::Straight));
    int clicks = 0;
    QObject::connect(button, &ImageButton::clicked, [&] { ++clicks; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Starts true, so a box that is never seen fails the test rather than passing it.
    bool modal = true;
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible()) continue;
            modal = QApplication::activeModalWidget() != nullptr;
            QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
            // Closing the box in the same tick as the click keeps the count at one: a later tick
            // finds no visible box and skips the click.
            box->accept();
        }
    });
    clicker.start(10);
    platform::QtDialogs dialogs(qApp);
    dialogs.MessageBox("text", "caption", platform::Icon::Information);
    EXPECT_FALSE(modal);
    EXPECT_EQ(clicks, 1);
}

// Receives the launcher-entry signal on a private bus.
class LauncherEntryListener : public QObject {
    Q_OBJECT
public:
    // One argument list for each signal, in order of arrival.
    QList<QVariantList> updates;
public slots:
    // Taking the whole message keeps the raw arguments, which the test unpacks itself.
    void Update(const QDBusMessage& message) { updates.append(message.arguments()); }
};

// Each test gets a bus daemon of its own, so nothing depends on the desktop's session bus. With
// --nofork the daemon stays the process that QProcess started, so kill() ends it; it prints its
// address to standard output, where SetUp reads it.
class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(daemon.waitForStarted(5000))
            << "cannot start dbus-daemon (package dbus-daemon): " << daemon.errorString().toStdString();
        ASSERT_TRUE(WaitUntil([&] { return daemon.canReadLine(); }, std::chrono::milliseconds(5000)));
        address = QString::fromLocal8Bit(daemon.readLine()).trimmed();
    }
    void TearDown() override {
        // QtDBus keeps connections by name until they are disconnected, so both names are released
        // here for the next test to connect anew.
        QDBusConnection::disconnectFromBus("vorn-sender");
        QDBusConnection::disconnectFromBus("vorn-listener");
        daemon.kill();
        daemon.waitForFinished(5000);
    }
    QProcess daemon;
    QString address;
};

TEST_F(PrivateBus, ProgressGoesOutAsLauncherEntryUpdates) {
    QDBusConnection listenerBus = QDBusConnection::connectToBus(address, "vorn-listener");
    ASSERT_TRUE(listenerBus.isConnected());
    LauncherEntryListener listener;
    // The empty service name accepts the signal from any sender on the bus.
    ASSERT_TRUE(listenerBus.connect(QString(), platform::LauncherEntryObjectPath, platform::LauncherEntryInterface,
                                    "Update", &listener, SLOT(Update(QDBusMessage))));
    QDBusConnection senderBus = QDBusConnection::connectToBus(address, "vorn-sender");
    ASSERT_TRUE(senderBus.isConnected());

    platform::DbusTaskbarProgress taskbar(senderBus);
    taskbar.SetProgressState(TaskbarState::Normal);
    taskbar.SetProgressValue(1, 4);
    taskbar.SetProgressValue(1, 4);  // nothing new to show: not sent again
    taskbar.SetProgressState(TaskbarState::NoProgress);
    ASSERT_TRUE(WaitUntil([&] { return listener.updates.size() >= 3; }, std::chrono::milliseconds(5000)));
    // Three updates may already be there while a repeated one is still on its way; this extra wait
    // gives it time to arrive and break the exact count below.
    WaitUntil([] { return false; }, std::chrono::milliseconds(200));
    ASSERT_EQ(listener.updates.size(), 3);

    auto properties = [&](int i) {
        const QVariantList& args = listener.updates[i];
        EXPECT_EQ(args.value(0).toString(), "application://vorn-launcher.desktop");
        // The map arrives as a QDBusArgument inside the variant, so it needs qdbus_cast to be
        // read.
        return qdbus_cast<QVariantMap>(args.value(1));
    };
    EXPECT_EQ(properties(0).value("progress-visible").toBool(), true);
    // SetProgressValue(1, 4) goes out as the fraction 1 / 4 = 0.25.
    EXPECT_DOUBLE_EQ(properties(1).value("progress").toDouble(), 0.25);
    EXPECT_EQ(properties(1).value("progress-visible").toBool(), true);
    EXPECT_EQ(properties(2).value("progress-visible").toBool(), false);
}

TEST(PrivateFont, TheDerivedFontCarriesTheFaceTheTextsName) {
    GuiRig rig;  // the launcher's resources
    const auto font = platform::FindRcData("cambria");  // names are found without regard to case
    ASSERT_TRUE(font);
    const QByteArray bytes(reinterpret_cast<const char*>(font->data()), qsizetype(font->size()));
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    // Qt returns -1 for font data it cannot load.
    ASSERT_GE(id, 0);
    EXPECT_EQ(QFontDatabase::applicationFontFamilies(id), QStringList{"Cambria"});
}

TEST(PrivateFont, BrokenOrMissingFontEndsTheLauncher) {
    GuiRig rig;
    const std::byte junk[] = {std::byte{1}, std::byte{2}, std::byte{3}};
    EXPECT_FALSE(platform::RegisterPrivateFont(junk));

    // Works on a copy of the resources and installs it with one more entry, whose three bytes are
    // found by name but are no font.
    auto archive = platform::ExecutableResources();
    archive.Put({platform::ResourceType::RcData, std::string("BROKEN")}, {junk, junk + 3});
    platform::SetExecutableResources(archive);
    struct Case {
        std::string name;
        std::string caption;
    };
    // The caption tells which step failed: FindResource for a name that is not found,
    // AddFontMemResourceEx for data that is found but cannot be registered.
    for (const Case& c : {Case{"NoSuchFont", "FindResource"}, Case{"", "FindResource"},
                          Case{"BROKEN", "AddFontMemResourceEx"}}) {
        // Boxes of the previous case would otherwise count towards the single one expected below.
        rig.boxes.Clear();
        try {
            // The exit arrives as a ProcessExitRequest exception, which lets the test check the
            // code and go on to the next case; a normal return is a failure.
            Guarded([&] { LoadFontResource(c.name); });  // as the windowed launcher runs it
            ADD_FAILURE() << "returned for " << c.name;
        } catch (const platform::ProcessExitRequest& exit) {
            EXPECT_EQ(exit.code, 1);
        }
        ASSERT_EQ(rig.boxes.Boxes().size(), 1u);
        EXPECT_EQ(rig.boxes.Boxes()[0].text, "Failure");
        EXPECT_EQ(rig.boxes.Boxes()[0].caption, c.caption);
        EXPECT_EQ(rig.boxes.Boxes()[0].icon, platform::Icon::Error);
    }
}

}  // namespace
}  // namespace vorn::test

#include "qt_ports_test.moc"
