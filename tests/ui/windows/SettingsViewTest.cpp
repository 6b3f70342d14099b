/*
 * Runs a real SettingsView over a freshly started AppModel and checks both directions: input on
 * the widgets reaching the preferences and the library file, and changes in the model or the
 * device list showing in the widgets. A test starts the model with startWith, builds the view on
 * it with makeView, and shows it where layout, visibility or real clicks matter. The fixture's
 * `hardware` points at the device list of the running model, so it is usable only after startWith.
 * Polled devices, deferred saves and window resizing take effect later, so those checks wait on
 * the event loop.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QUrl>

#include "tests/ui/windows/WindowsFixture.hpp"
#include "ui/AppearanceSettings.hpp"
#include "ui/PlaybackSettings.hpp"
#include "ui/PreparationSettings.hpp"
#include "ui/SettingsView.hpp"

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

const ListedDevices::Device speakers{4, "alsa_output.speakers", "Колонки"};
const ListedDevices::Device headphones{9, "usb.headphones", "Наушники"};
// Not in the list the model starts with: tests store its uid to stand for a device that is gone,
// or plug it in later.
const ListedDevices::Device bluetooth{12, "bluez_sink.gone", "Блютус-колонка"};
constexpr const char* disconnected = "Устройство отключено · системный выход";

// Takes the URLs the views ask the desktop to open.
class OpenedUrls : public QObject {
    Q_OBJECT

public:
    // Qt keeps one handler per scheme for the whole process and calls it by the slot's name, so
    // `open` has to remain a slot with this exact name. While the object lives, openUrl() calls
    // for the scheme land here and not in the desktop's own program.
    explicit OpenedUrls(const QString& scheme) : scheme_(scheme) {
        QDesktopServices::setUrlHandler(scheme_, this, "open");
    }
    // Gives the scheme back to the desktop, so a later test does not inherit this handler.
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(scheme_); }

    std::vector<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.push_back(url); }

private:
    QString scheme_;
};

std::vector<QString> itemTexts(const QComboBox& picker) {
    std::vector<QString> texts;
    for (int i = 0; i < picker.count(); ++i) texts.push_back(picker.itemText(i));
    return texts;
}

// A separation model whose output lacks a source, so every step fails.
StemWorker& refusingWorker() {
    // The slice keeps the whole first dimension and drops index 0 of the second, which is how one
    // source goes missing. The static reference means workerFor runs once, on first use.
    static StemWorker& worker =
        workerFor(midSideVariant("def forward(self, audio: Tensor) -> Tensor:\n"
                                 "    return self.sources(audio)[:, 1:]\n"));
    return worker;
}

class SettingsViewTest : public WindowsTest {
protected:
    // startWith copies initialDevices into the list the model reads, so the devices have to be set
    // before it. After that, changing initialDevices has no effect on the running model; tests go
    // through `hardware`.
    void SetUp() override { initialDevices.devices = {speakers, headphones}; }

    // The view with a stand-in for the shell's update section.
    std::unique_ptr<SettingsView> makeView(AppModel& model) {
        // The view becomes an ancestor of this group box and deletes it with itself, so `updates`
        // is valid only while the view made last is alive. Calling makeView again points it at the
        // new view's box.
        updates = new QGroupBox(QStringLiteral("Обновления"));
        return std::make_unique<SettingsView>(model, updates);
    }

    QGroupBox* updates = nullptr;
};

TEST_F(SettingsViewTest, FormShowsItsSectionsInOrderWithTheirTexts) {
    AppModel& model = startWith({});
    auto view = makeView(model);
    showWindow(*view);
    EXPECT_EQ(view->width(), 500);
    EXPECT_GE(view->height(), 590);
    EXPECT_TRUE(view->isAncestorOf(updates));

    std::vector<QString> titles;
    std::vector<int> tops;
    // findChildren follows the object tree, not the layout, so the order on screen has to be taken
    // from positions. mapTo turns each section's top into the view's coordinates, which makes
    // sections with different parents comparable.
    for (QGroupBox* section : view->findChildren<QGroupBox*>()) {
        titles.push_back(section->title());
        tops.push_back(section->mapTo(view.get(), QPoint(0, 0)).y());
    }
    // Sorting indices keeps titles and tops paired: with tops {300, 10, 150} the order becomes {1,
    // 2, 0}, and titles are then read in that order.
    std::vector<std::size_t> order(titles.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return tops[a] < tops[b]; });
    std::vector<QString> ordered;
    for (std::size_t i : order) ordered.push_back(titles[i]);
    // The comparison also fixes the number of group boxes at five, nested ones included. The
    // lowest one has no title, hence the empty string at the end.
    EXPECT_EQ(ordered, (std::vector<QString>{"Воспроизведение", "Внешний вид", "Подготовка музыки",
                                             "Обновления", ""}));

    // Labels and buttons are pooled, so a text may move from one kind to the other without failing
    // here. Only presence is checked, not place. Items of a combo box belong to neither kind and
    // are read separately below.
    QStringList texts;
    for (QLabel* label : view->findChildren<QLabel*>()) texts << label->text();
    for (QAbstractButton* button : view->findChildren<QAbstractButton*>()) texts << button->text();
    for (const char* expected :
         {"Останавливать после текущей песни", "Приоритетнее повтора и автоматического перехода.",
          "Вывод звука", "Выбранный выход используется только Quorvel.", "Размер обратного отсчёта",
          "\u22123:42", "Оформление",
          "Вокал готовится только у воспроизводимой песни. При переходе временный звук удаляется; волна и "
          "BPM "
          "сохраняются. Повторный запуск требует новой подготовки вокала.",
          "Повторить подготовку текущей песни", "Модель HTDemucs", "Лицензии Demucs…", "Quorvel"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_EQ(itemTexts(*view->appearance()->schemePicker()),
              (std::vector<QString>{"Как в системе", "Светлое", "Тёмное"}));
}

// The whole form shows down to the version row, whatever the sections need: the view grows past
// its 590 points instead of scrolling, and follows a section that grows or shrinks.
TEST_F(SettingsViewTest, TheWholeFormShowsWithoutScrolling) {
    AppModel& model = startWith({});
    auto view = makeView(model);
    updates->setMinimumHeight(160);  // an update section as tall as the real one with its texts
    showWindow(*view);
    // Two conditions together: a scroll bar maximum of 0 means the content is no taller than the
    // viewport, and the version row, mapped into viewport coordinates, must lie wholly inside it.
    // The lambda measures afresh on each call, so it can be reused after every resize.
    const auto fits = [&] {
        const QScrollArea& scroll = *view->scrollArea();
        const QRect version(view->versionValue()->mapTo(scroll.viewport(), QPoint(0, 0)),
                            view->versionValue()->size());
        return scroll.verticalScrollBar()->maximum() == 0 && scroll.viewport()->rect().contains(version);
    };
    EXPECT_EQ(view->width(), 500);
    EXPECT_GT(view->height(), 590);
    EXPECT_TRUE(fits()) << view->height();
    const int height = view->height();

    // The text contains the word that makes the status line show, and the added line has to make
    // the window taller. The resize arrives through the event loop, hence the wait.
    view->preparation()->showStatus(
        "Подготовка вокала · Ошибка чтения файла [Quorvel.PCM, 3] · Файл изменился во время анализа.");
    ASSERT_TRUE(waitFor([&] { return view->height() > height; }, 5s));
    EXPECT_TRUE(fits()) << view->height();
    view->preparation()->showStatus("");
    // Exact equality: hiding the line must give back all the height it took, or the window would
    // creep taller with each failure shown.
    ASSERT_TRUE(waitFor([&] { return view->height() == height; }, 5s));

    // A short form keeps the window's 590 points.
    updates->setMinimumHeight(0);
    // Capping the section at 40 points, down from the 160 set above, makes the form shorter than
    // at the start.
    updates->setMaximumHeight(40);
    ASSERT_TRUE(waitFor([&] { return view->height() < height; }, 5s));
    EXPECT_GE(view->height(), 590);
    EXPECT_TRUE(fits());
}

TEST_F(SettingsViewTest, OutputPickerShowsTheStoredDevice) {
    struct Case {
        const char* name;
        std::string stored;
        std::vector<QString> items;
        QString chosen;
    };
    const std::vector<Case> cases = {
        {"system output", "", {"Системный выход", "Колонки", "Наушники"}, "Системный выход"},
        {"device present", "usb.headphones", {"Системный выход", "Колонки", "Наушники"}, "Наушники"},
        {"device gone",
         "bluez_sink.gone",
         {"Системный выход", "Колонки", "Наушники", disconnected},
         disconnected},
    };
    // Each round starts a new model, and startWith resets the shared one first. The view is local
    // to the round, so it is destroyed before its model is replaced.
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        Preferences preferences;
        preferences.outputDeviceUID = item.stored;
        AppModel& model = startWith({}, preferences);
        auto view = makeView(model);
        const QComboBox& picker = *view->playback()->outputPicker();
        EXPECT_EQ(itemTexts(picker), item.items);
        EXPECT_EQ(picker.currentText(), item.chosen);
        // The item's data is the device's uid. The item for a missing device carries the stored
        // uid too, so the selection can be traced back to it although its text names no device.
        EXPECT_EQ(picker.currentData().toString().toStdString(), item.stored);
        // Showing the picker writes nothing: the stored device stays the choice.
        EXPECT_EQ(model.preferences().outputDeviceUID, item.stored);
    }
}

TEST_F(SettingsViewTest, UnpluggingAndPluggingBackFollowsThePoll) {
    Preferences preferences;
    preferences.outputDeviceUID = headphones.uid;
    AppModel& model = startWith({}, preferences);
    auto view = makeView(model);
    showWindow(*view);
    const QComboBox& picker = *view->playback()->outputPicker();
    ASSERT_EQ(picker.currentText(), "Наушники");

    // This only edits the list the model reads; the picker learns of it when the list is next
    // read.
    hardware->unplug(headphones.uid);
    // Within one poll of the output list.
    EXPECT_TRUE(waitFor([&] { return picker.currentText() == disconnected; }, 3s));
    EXPECT_EQ(itemTexts(picker), (std::vector<QString>{"Системный выход", "Колонки", disconnected}));
    // The preference has to survive the unplugging, since it is what lets the picker return to the
    // headphones once they are plugged in again.
    EXPECT_EQ(model.preferences().outputDeviceUID, headphones.uid);

    hardware->plugIn(headphones);
    EXPECT_TRUE(waitFor([&] { return picker.currentText() == "Наушники"; }, 3s));
    EXPECT_EQ(itemTexts(picker), (std::vector<QString>{"Системный выход", "Колонки", "Наушники"}));
    EXPECT_EQ(model.preferences().outputDeviceUID, headphones.uid);
}

TEST_F(SettingsViewTest, ChoosingAnOutputWritesTheWholePreferences) {
    Preferences preferences;
    preferences.outputDeviceUID = bluetooth.uid;
    preferences.volume = 0.4F;
    preferences.shuffle = true;
    preferences.repeatMode = RepeatMode::all;
    preferences.countdownFontSize = 30;
    AppModel& model = startWith({}, preferences);
    auto view = makeView(model);
    showWindow(*view);
    QComboBox& picker = *view->playback()->outputPicker();

    // The stored device is missing, so the picker starts with four items: system output 0,
    // speakers 1, headphones 2 and the disconnected item 3, which is the current one.
    picker.setCurrentIndex(1);
    // Starting from the original preferences and changing one field shows that the volume,
    // shuffle, repeat mode and font size set above are written back untouched.
    Preferences expected = preferences;
    expected.outputDeviceUID = speakers.uid;
    EXPECT_EQ(model.preferences(), expected);
    // The gone device's item leaves once another item is chosen.
    EXPECT_EQ(itemTexts(picker), (std::vector<QString>{"Системный выход", "Колонки", "Наушники"}));
    EXPECT_EQ(picker.currentText(), "Колонки");
    // The model's change handling saves the choice after its usual delay.
    EXPECT_TRUE(waitFor([&] { return storedLibrary().preferences.outputDeviceUID == speakers.uid; }, 3s));

    picker.setCurrentIndex(0);
    EXPECT_EQ(model.preferences().outputDeviceUID, "");
    EXPECT_EQ(picker.currentText(), "Системный выход");
}

TEST_F(SettingsViewTest, ShowingTheWindowReadsTheDevicesAgain) {
    AppModel& model = startWith({});
    auto view = makeView(model);
    hardware->plugIn(bluetooth);
    // Taken after the view is built, so reads made while starting the model or constructing the
    // view do not count.
    const int readsBefore = hardware->listReads;
    const QComboBox& picker = *view->playback()->outputPicker();
    // Still the system output and two devices: the newly plugged one has not been read yet.
    EXPECT_EQ(picker.count(), 3);

    // Plain show() and not showWindow, which runs the event loop while it waits: a poll in that
    // time would add a read and upset the exact count.
    view->show();
    // At once, without waiting for the next poll.
    EXPECT_EQ(hardware->listReads, readsBefore + 1);
    // The list comes sorted by name.
    EXPECT_EQ(itemTexts(picker),
              (std::vector<QString>{"Системный выход", "Блютус-колонка", "Колонки", "Наушники"}));

    view->hide();
    hardware->unplug(bluetooth.uid);
    view->show();
    EXPECT_EQ(hardware->listReads, readsBefore + 2);
    EXPECT_EQ(picker.count(), 3);
}

TEST_F(SettingsViewTest, AutoStopIsWrittenAndSavedAtOnce) {
    AppModel& model = startWith({});
    auto view = makeView(model);
    showWindow(*view);
    QCheckBox& toggle = *view->playback()->autoStopToggle();
    EXPECT_FALSE(toggle.isChecked());

    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_TRUE(model.preferences().autoStop);
    // No deferred save to wait for: auto-stop is kept at once, so only the write in flight is
    // waited on.
    model.waitForSaves();
    EXPECT_TRUE(storedLibrary().preferences.autoStop);

    // A change made elsewhere shows here.
    Preferences preferences = model.preferences();
    // The copy comes from the model's current preferences, so auto-stop is the only difference and
    // the toggle has to react to the model's change, not to a click.
    preferences.autoStop = false;
    model.setPreferences(preferences);
    EXPECT_FALSE(toggle.isChecked());
}

TEST_F(SettingsViewTest, SliderWritesWholeSizesAndThePreviewFollows) {
    AppModel& model = startWith({});
    auto view = makeView(model);
    showWindow(*view);
    AppearanceSettings& appearance = *view->appearance();
    QSlider& slider = *appearance.sizeSlider();
    EXPECT_EQ(slider.value(), 22);
    EXPECT_EQ(appearance.sizeLabel()->text(), "22 пт");

    std::vector<double> written;
    // Records the size at each change signal, so a skipped, repeated or fractional step would show
    // up in the list and not just in the final value.
    QObject::connect(&model, &AppModel::preferencesChanged, &slider,
                     [&] { written.push_back(model.preferences().countdownFontSize); });
    // Home jumps to the slider's minimum, 10. That write is cleared below, so the recorded list
    // starts with the first step to the right.
    QTest::keyClick(&slider, Qt::Key_Home);
    EXPECT_EQ(model.preferences().countdownFontSize, 10);
    EXPECT_EQ(appearance.sizeLabel()->text(), "10 пт");
    const int smallHeight = appearance.preview()->sizeHint().height();
    written.clear();
    // From 10 to the maximum of 48 takes 38 steps. The seven further presses hit the end and must
    // not produce a change signal.
    for (int press = 0; press < 45; ++press) QTest::keyClick(&slider, Qt::Key_Right);

    std::vector<double> expected;
    // 11 to 48 inclusive, one entry for each of the 38 steps.
    for (int size = 11; size <= 48; ++size) expected.push_back(size);
    EXPECT_EQ(written, expected);
    EXPECT_EQ(appearance.sizeLabel()->text(), "48 пт");
    EXPECT_EQ(appearance.preview()->text(), "\u22123:42");
    EXPECT_EQ(appearance.preview()->font().pixelSize(), 48);
    // The font grows 4.8 times, from 10 to 48 pixels. Asking for more than three times the height
    // leaves room for font metrics and margins that do not scale exactly.
    EXPECT_GT(appearance.preview()->sizeHint().height(), smallHeight * 3);
    // The font may ask for fixed pitch itself or merely resolve to a fixed-pitch family; QFontInfo
    // describes the font actually matched, so either case passes.
    EXPECT_TRUE(appearance.preview()->font().fixedPitch() ||
                QFontInfo(appearance.preview()->font()).fixedPitch());
}

TEST_F(SettingsViewTest, SizeLabelTruncatesAStoredFraction) {
    Preferences preferences;
    preferences.countdownFontSize = 22.7;
    AppModel& model = startWith({}, preferences);
    auto view = makeView(model);
    EXPECT_EQ(view->appearance()->sizeSlider()->value(), 22);
    EXPECT_EQ(view->appearance()->sizeLabel()->text(), "22 пт");
    // Showing the slider does not round the stored size.
    EXPECT_EQ(model.preferences().countdownFontSize, 22.7);
    // Rounding would give 48 here, so this value tells truncation from rounding.
    EXPECT_EQ(AppearanceSettings::sizeText(47.99), "47 пт");
    EXPECT_EQ(AppearanceSettings::sizeText(10), "10 пт");
}

TEST_F(SettingsViewTest, SchemePickerWritesTheAppearance) {
    Preferences preferences;
    // A value of another kind, kept from the file: no item is chosen.
    preferences.appearance = "sepia";
    AppModel& model = startWith({}, preferences);
    auto view = makeView(model);
    QComboBox& picker = *view->appearance()->schemePicker();
    EXPECT_EQ(picker.currentIndex(), -1);
    EXPECT_EQ(model.preferences().appearance, "sepia");

    // Each index differs from the one before it, starting from -1, so each call is a real change;
    // setting the current index again would emit no change signal and write nothing.
    const std::vector<std::pair<int, std::string>> choices = {{2, "dark"}, {1, "light"}, {0, "system"}};
    for (const auto& [index, value] : choices) {
        SCOPED_TRACE(value);
        picker.setCurrentIndex(index);
        EXPECT_EQ(model.preferences().appearance, value);
    }
    Preferences changed = model.preferences();
    changed.appearance = "dark";
    model.setPreferences(changed);
    EXPECT_EQ(picker.currentText(), "Тёмное");
}

TEST_F(SettingsViewTest, StatusLineShowsOnlyFailureTexts) {
    AppModel& model = startWith({});
    auto view = makeView(model);
    PreparationSettings& preparation = *view->preparation();
    // isHidden() reads the widget's own flag, so it works although this test never shows the view;
    // isVisible() would be false throughout.
    EXPECT_TRUE(preparation.statusLine()->isHidden());

    struct Case {
        std::string status;
        bool shown;
    };
    // The rows run in order on one widget, so the empty status after a shown one also checks that
    // the old text is cleared. The fourth row is a failure as well, but lacks the word "Ошибка"
    // and stays hidden.
    const std::vector<Case> cases = {
        {"Подготовка вокала · Ошибка чтения файла [Quorvel.PCM, 3]", true},
        {"", false},
        {"В очереди анализа", false},
        {"Подготовка вокала · Модель вернула неподдерживаемые данные. [Quorvel.QuorvelError, 0]", false},
        // The word test is case-sensitive.
        {"ошибка в нижнем регистре", false},
        {"ОШИБКА", false},
        {"Ошибка", true},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.status);
        preparation.showStatus(item.status);
        EXPECT_EQ(!preparation.statusLine()->isHidden(), item.shown);
        EXPECT_EQ(preparation.statusLine()->text().toStdString(), item.shown ? item.status : "");
    }
    preparation.showStatus("Подготовка вокала · Ошибка");
    EXPECT_TRUE(preparation.statusLine()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    // The model's own status (no song: the empty text) takes over again at its next change.
    model.setSearch("x");
    EXPECT_TRUE(preparation.statusLine()->isHidden());
}

TEST_F(SettingsViewTest, ABuildWithoutTheVocalModelSaysSoInTheMusicPreparation) {
    {
        AppModel& model = startWith({}, {}, workerWithoutModel());
        auto view = makeView(model);
        showWindow(*view);
        QLabel* line = view->preparation()->noModelLine();
        ASSERT_NE(line, nullptr);
        // Visibility depends on the ancestors being shown, which is why this part calls showWindow
        // first.
        EXPECT_TRUE(line->isVisible());
        EXPECT_EQ(line->text(), QString::fromUtf8(PreparationSettings::noModelText));
        EXPECT_TRUE(line->text().contains(QStringLiteral("нет модели вокала")));
        EXPECT_TRUE(view->preparation()->isAncestorOf(line));
    }
    // The block above has already destroyed the first view, so startWith can replace the model
    // that view was built on.
    AppModel& model = startWith({});
    auto view = makeView(model);
    EXPECT_EQ(view->preparation()->noModelLine(), nullptr) << "a build with the model says nothing of it";
}

TEST_F(SettingsViewTest, RetryIsAlwaysEnabledAndReachesTheModel) {
    const Track song = songFile("Вальс", "Оркестр", 20);
    AppModel& model = startWith({song}, {}, refusingWorker());
    auto view = makeView(model);
    showWindow(*view);
    QPushButton& retry = *view->preparation()->retryButton();

    // With nothing to retry the button is enabled and changes nothing.
    EXPECT_TRUE(retry.isEnabled());
    QTest::mouseClick(&retry, Qt::LeftButton);
    EXPECT_EQ(model.preparationStatus(), "");

    // Playing the song is what queues its preparation. The failure comes from a real worker
    // running in the background, hence the long limit.
    model.play(song, model.playlists()[0].id);
    ASSERT_TRUE(waitFor([&] { return model.preparationStatus().starts_with("Подготовка вокала"); }, 60s))
        << model.preparationStatus();
    // The failure text has no "Ошибка" in it, so the settings do not show it.
    EXPECT_TRUE(view->preparation()->statusLine()->isHidden());
    EXPECT_TRUE(retry.isEnabled());

    // The same worker will refuse the song again, so the empty status is checked right after the
    // click, before another failure can be reported.
    QTest::mouseClick(&retry, Qt::LeftButton);
    // The queue takes the retry: the song's failure is forgotten and its preparation starts again.
    EXPECT_EQ(model.preparationStatus(), "");
    model.togglePlay();
}

TEST_F(SettingsViewTest, ModelLinkOpensTheConfiguredPage) {
    // The address is read from the settings, not repeated here, so the test checks its form:
    // valid, absolute, http or https, with a host.
    const QUrl page = PreparationSettings::modelPage();
    EXPECT_TRUE(page.isValid()) << page.errorString().toStdString();
    EXPECT_FALSE(page.isRelative());
    EXPECT_TRUE(page.scheme() == "https" || page.scheme() == "http");
    EXPECT_FALSE(page.host().isEmpty());

    AppModel& model = startWith({});
    auto view = makeView(model);
    showWindow(*view);
    // Has to exist before the click, or the page would open in the desktop's browser. The handler
    // is registered for the scheme the page really uses.
    OpenedUrls opened(page.scheme());
    QTest::mouseClick(view->preparation()->modelLink(), Qt::LeftButton);
    EXPECT_EQ(opened.urls, std::vector<QUrl>{page});
}

TEST_F(SettingsViewTest, LicencesButtonOpensTheFolderOfTheAttribution) {
    AppModel& model = startWith({});
    auto view = makeView(model);
    showWindow(*view);
    OpenedUrls opened(QStringLiteral("file"));
    QTest::mouseClick(view->preparation()->licencesButton(), Qt::LeftButton);
    ASSERT_EQ(opened.urls.size(), 1u);
    const std::filesystem::path folder = opened.urls[0].toLocalFile().toStdString();
    // filename() is empty for a path that ends in a slash, so the opened URL must name the folder
    // without one.
    EXPECT_EQ(folder.filename(), "Resources");
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "Demucs-ATTRIBUTION.md"));
}

TEST_F(SettingsViewTest, VersionRowNamesTheBuildAndThePlatform) {
    EXPECT_EQ(SettingsView::versionText(QString()), " · Linux");
    EXPECT_EQ(SettingsView::versionText("1.4.2"), "1.4.2 · Linux");
    // Accepts groups of digits joined by dots, such as "1.4.2". An empty version, "1.4." or
    // "1.4-beta" fails.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d+(\\.\\d+)*$")).match(SettingsView::buildVersion()).hasMatch())
        << SettingsView::buildVersion().toStdString();

    AppModel& model = startWith({});
    auto view = makeView(model);
    EXPECT_EQ(view->versionValue()->text(), SettingsView::buildVersion() + " · Linux");
}

}  // namespace
}  // namespace quorvel::testing

#include "SettingsViewTest.moc"
