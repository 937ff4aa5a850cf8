#include "ui/qt/qt_main_window.h"

#include "ui/qt/qt_dialogs.h"
#include "ui/qt/qt_pictures.h"
#include "ui/qt/session_end_guard.h"
#include "ui/qt/qt_text.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QEvent>
#include <QFont>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWidget>
#include <qdrawutil.h>

namespace huzo::ui {

namespace {

constexpr int ClientWidth = 298;
constexpr int ClientHeight = 315;
constexpr int WindowLeft = 410;
constexpr int WindowTop = 229;
constexpr int ItemHeight = 13;
constexpr int FontPixels = 11;  // 8 points at 96 dots per inch

// List rows of a fixed height, as the list box and the drop-down list draw them.
class FixedHeightDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(ItemHeight);
        return size;
    }
};

QFont WindowFont() {
    // The window's own face first; where it is not installed, a face of the same metrics,
    // then whatever sans-serif face the system has.
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                      QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(FontPixels);
    return font;
}

}  // namespace

// The top-level window: its paint, activation and close events go to the form logic.
class QtMainWindow::FormWidget : public QWidget {
public:
    explicit FormWidget(QtMainWindow& owner) : owner_(owner) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        if (owner_.events_) owner_.events_->OnPaint();
    }
    bool event(QEvent* event) override {
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::WindowActivate && owner_.events_) owner_.events_->OnActivate();
        return handled;
    }
    // A file dropped on the window is chosen like one from the button.
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (!owner_.updateRunning_ && event->mimeData()->hasUrls() && !event->mimeData()->urls().isEmpty() &&
            event->mimeData()->urls().first().isLocalFile())
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void dropEvent(QDropEvent* event) override {
        const QList<QUrl> urls = event->mimeData()->urls();
        if (urls.isEmpty() || !urls.first().isLocalFile()) return;
        event->acceptProposedAction();
        const QByteArray name = QFile::encodeName(urls.first().toLocalFile());
        owner_.TakeFile(std::string(name.constData(), static_cast<std::size_t>(name.size())));
    }
    void closeEvent(QCloseEvent* event) override {
        // While an update runs (Exit is disabled) the title bar's close does nothing: the
        // flash must not lose its window halfway. Close() from the program always closes.
        if (!owner_.closing_ && (owner_.updateRunning_ || !owner_.bitBtn3_->isEnabled())) {
            event->ignore();
            return;
        }
        owner_.closing_ = true;
        event->accept();
    }

private:
    QtMainWindow& owner_;
};

// StatusBar1: one sunken panel with the status text. The panel is 50 pixels wide, but as
// the last panel of the bar it reaches to the bar's right edge, so longer texts show.
class QtMainWindow::StatusBarWidget : public QWidget {
public:
    StatusBarWidget(QtMainWindow& owner, QWidget* parent) : QWidget(parent), owner_(owner) {}

    static constexpr int PanelWidth = 50;

    void SetText(const QString& text) {
        text_ = text;
        update();
    }
    const QString& Text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect panel(0, 2, width(), height() - 2);
        qDrawShadePanel(&painter, panel, palette(), true, 1);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(panel.adjusted(3, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, text_);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        QWidget::mouseDoubleClickEvent(event);
        if (owner_.events_) owner_.events_->OnStatusDoubleClick();
    }

private:
    QtMainWindow& owner_;
    QString text_;
};

QtMainWindow::QtMainWindow()
    : form_(std::make_unique<FormWidget>(*this)), sessionGuard_(std::make_unique<SessionEndGuard>()) {
    QWidget* form = form_.get();
    form->setObjectName(QStringLiteral("Form1"));
    // Single fixed border; title-bar buttons: system menu (with its close) and minimise.
    form->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint);
    form->setFixedSize(ClientWidth, ClientHeight);
    form->move(WindowLeft, WindowTop);
    form->setFont(WindowFont());
    form->setBackgroundRole(QPalette::Button);
    form->setAutoFillBackground(true);
    form->setWindowIcon(WindowIcon());

    groupBox1_ = new QGroupBox(QStringLiteral("Select Source : "), form);
    groupBox1_->setObjectName(QStringLiteral("GroupBox1"));
    groupBox1_->setGeometry(4, -1, 293, 65);

    selDevice_ = new QComboBox(groupBox1_);
    selDevice_->setObjectName(QStringLiteral("SelDevice"));
    selDevice_->setEditable(false);
    selDevice_->setGeometry(30, 25, 227, 21);
    selDevice_->setItemDelegate(new FixedHeightDelegate(selDevice_));

    groupBox2_ = new QGroupBox(QStringLiteral("Select File : "), form);
    groupBox2_->setObjectName(QStringLiteral("GroupBox2"));
    groupBox2_->setGeometry(4, 71, 293, 50);

    edit1_ = new QLineEdit(groupBox2_);
    edit1_->setObjectName(QStringLiteral("Edit1"));
    edit1_->setReadOnly(true);
    edit1_->setGeometry(31, 16, 226, 21);

    selectFile_ = new QPushButton(QStringLiteral("..."), groupBox2_);
    selectFile_->setObjectName(QStringLiteral("SelectFile"));
    selectFile_->setGeometry(260, 16, 24, 21);
    selectFile_->setToolTip(QStringLiteral("Choose the firmware file"));
    form->setAcceptDrops(true);
    chooser_ = [form] { return ChooseFirmwareFileDialog(form); };

    bitBtn2_ = new QPushButton(QStringLiteral("&Start"), form);
    bitBtn2_->setObjectName(QStringLiteral("BitBtn2"));
    bitBtn2_->setGeometry(49, 128, 75, 25);
    bitBtn2_->setIcon(StartGlyph());
    bitBtn2_->setIconSize(QSize(GlyphSize, GlyphSize));

    bitBtn3_ = new QPushButton(QStringLiteral("&Exit"), form);
    bitBtn3_->setObjectName(QStringLiteral("BitBtn3"));
    bitBtn3_->setGeometry(185, 128, 75, 25);
    bitBtn3_->setIcon(ExitGlyph());
    bitBtn3_->setIconSize(QSize(GlyphSize, GlyphSize));

    listBox1_ = new QListWidget(form);
    listBox1_->setObjectName(QStringLiteral("ListBox1"));
    listBox1_->setGeometry(0, 160, 298, 136);
    listBox1_->setItemDelegate(new FixedHeightDelegate(listBox1_));
    listBox1_->setUniformItemSizes(true);
    listBox1_->setTextElideMode(Qt::ElideNone);  // long lines are cut at the edge, not shortened

    statusBar1_ = new StatusBarWidget(*this, form);
    statusBar1_->setObjectName(QStringLiteral("StatusBar1"));
    statusBar1_->setGeometry(0, 296, 298, 19);

    progressBar1_ = new QProgressBar(statusBar1_);
    progressBar1_->setObjectName(QStringLiteral("ProgressBar1"));
    progressBar1_->setGeometry(169, 2, 128, 17);
    progressBar1_->setRange(0, 100);
    progressBar1_->setValue(0);
    progressBar1_->setTextVisible(false);

    ApplyClassicStyle();

    QWidget::setTabOrder(selDevice_, edit1_);
    QWidget::setTabOrder(edit1_, selectFile_);
    QWidget::setTabOrder(selectFile_, listBox1_);
    QWidget::setTabOrder(listBox1_, bitBtn2_);
    QWidget::setTabOrder(bitBtn2_, bitBtn3_);
    // Controls without a place in the order take no focus from the keyboard.
    statusBar1_->setFocusPolicy(Qt::NoFocus);
    progressBar1_->setFocusPolicy(Qt::NoFocus);

    QObject::connect(selDevice_, &QComboBox::activated, form, [this](int) {
        if (events_) events_->OnDeviceChange();
    });
    QObject::connect(selectFile_, &QPushButton::clicked, form, [this] {
        if (updateRunning_ || !chooser_) return;
        const std::string path = chooser_();
        if (!path.empty()) TakeFile(path);
    });
    QObject::connect(bitBtn2_, &QPushButton::clicked, form, [this] {
        if (events_) events_->OnStart();
    });
    QObject::connect(bitBtn3_, &QPushButton::clicked, form, [this] {
        if (events_) events_->OnExit();
    });
}

QtMainWindow::~QtMainWindow() = default;

void QtMainWindow::TakeFile(const std::string& path) {
    if (updateRunning_ || events_ == nullptr) return;
    events_->OnFileChosen(path);
}

// The controls' places and sizes are those of a classic Windows dialog: a group box with
// its caption on the frame line, 21-pixel combo boxes and edits. The classic style draws
// them that way on every platform (where it exists; else the application's style stays).
void QtMainWindow::ApplyClassicStyle() {
    QStyle* classic = QStyleFactory::create(QStringLiteral("Windows"));
    if (classic == nullptr) return;
    classic->setParent(form_.get());
    form_->setStyle(classic);
    form_->setPalette(classic->standardPalette());
    for (QWidget* child : form_->findChildren<QWidget*>()) child->setStyle(classic);
}

QWidget* QtMainWindow::Widget() const { return form_.get(); }
QWidget* QtMainWindow::StatusBar1() const { return statusBar1_; }

void QtMainWindow::Show() { form_->show(); }

void QtMainWindow::SetTitle(std::string_view title) { form_->setWindowTitle(ToQString(title)); }

void QtMainWindow::DeviceListClear() { selDevice_->clear(); }

void QtMainWindow::DeviceListAdd(std::string_view item) { selDevice_->addItem(ToQString(item)); }

int QtMainWindow::DeviceListCount() const { return selDevice_->count(); }

int QtMainWindow::DeviceListIndex() const { return selDevice_->currentIndex(); }

void QtMainWindow::SetDeviceListIndex(int index) {
    selDevice_->setCurrentIndex(index >= 0 && index < selDevice_->count() ? index : -1);
}

std::string QtMainWindow::DeviceListItem(int index) const {
    if (index < 0 || index >= selDevice_->count()) return {};
    return FromQString(selDevice_->itemText(index));
}

void QtMainWindow::SetDeviceListEnabled(bool enabled) { selDevice_->setEnabled(enabled); }

void QtMainWindow::RepaintDeviceList() { selDevice_->repaint(); }

void QtMainWindow::SetEditText(std::string_view text) { edit1_->setText(ToQString(text)); }

void QtMainWindow::SetStartEnabled(bool enabled) { bitBtn2_->setEnabled(enabled); }

void QtMainWindow::SetExitEnabled(bool enabled) { bitBtn3_->setEnabled(enabled); }

void QtMainWindow::LogAdd(std::string_view line) { listBox1_->addItem(ToQString(line)); }

void QtMainWindow::LogClear() { listBox1_->clear(); }

int QtMainWindow::LogCount() const { return listBox1_->count(); }

void QtMainWindow::LogSelect(int index) {
    if (index < 0 || index >= listBox1_->count()) {
        listBox1_->setCurrentRow(-1);
        return;
    }
    listBox1_->setCurrentRow(index);
    listBox1_->scrollToItem(listBox1_->item(index));
}

void QtMainWindow::RepaintLog() { listBox1_->repaint(); }

void QtMainWindow::SetProgressRange(int minimum, int maximum) {
    if (maximum < minimum) maximum = minimum;
    progressMin_ = minimum;
    progressMax_ = maximum;
    progressBar1_->setRange(minimum, maximum);
    // Like the system's bar, the position stays inside the new range; the bar takes it at
    // once, its fill being measured anew.
    if (progressPosition_ < progressMin_) progressPosition_ = progressMin_;
    if (progressPosition_ > progressMax_) progressPosition_ = progressMax_;
    ShowProgress();
}

// Pixels of the bar's width that the position fills.
int QtMainWindow::FillOf(int position) const {
    const long long span = static_cast<long long>(progressMax_) - progressMin_;
    if (span <= 0) return 0;
    return static_cast<int>((static_cast<long long>(position) - progressMin_) * progressBar1_->width() / span);
}

void QtMainWindow::ShowProgress() {
    progressBar1_->setValue(progressPosition_);
    shownFill_ = FillOf(progressPosition_);
    progressDirty_ = true;
    ++progressBarUpdates_;
}

void QtMainWindow::SetProgressPosition(int position) {
    // The position stays inside the range (a QProgressBar would ignore a value outside it
    // where the system's bar clamps). The update sets the position far more often than the
    // bar can show: the marker scan sets each of 65,534 positions, the read-back one per
    // 256 bytes, on a bar 128 pixels wide. Only a position that changes the fill reaches
    // the bar; the others are kept and shown with the next one that does. (Where the style
    // draws the fill a little narrower than the bar, it may lag by a pixel until then.)
    if (position < progressMin_) position = progressMin_;
    if (position > progressMax_) position = progressMax_;
    if (position == progressPosition_) return;
    progressPosition_ = position;
    if (FillOf(position) == shownFill_) return;
    ShowProgress();
}

void QtMainWindow::RepaintProgress() {
    // Painted at once only when the bar has changed since it was last painted.
    if (!progressDirty_) return;
    progressDirty_ = false;
    ++progressRepaints_;
    progressBar1_->repaint();
}

void QtMainWindow::SetStatusText(std::string_view text) { statusBar1_->SetText(ToQString(text)); }

std::string QtMainWindow::StatusText() const { return FromQString(statusBar1_->Text()); }

void QtMainWindow::Close() {
    closing_ = true;
    QWidget* form = form_.get();
    QTimer::singleShot(0, form, [form] { form->close(); });
}

void QtMainWindow::SetUpdateRunning(bool running) {
    updateRunning_ = running;
    selectFile_->setEnabled(!running);
    if (running) {
        sessionGuard_->Hold(QStringLiteral("Updating the firmware of an optical drive: ending the session now "
                                           "would damage the drive"),
                            static_cast<quint32>(form_->winId()));
    } else {
        sessionGuard_->Release();
    }
}

}  // namespace huzo::ui
