// SPDX-License-Identifier: GPL-3.0-or-later
// MainUnit: the main window "Brennvik Tallora" and its commands.
#include "app/MainUnit.h"

#include "about/AboutBoxUnit.h"
#include "app/BackgroundAdd.h"
#include "app/FormLayout.h"
#include "app/HintMarks.h"
#include "app/LineMarks.h"
#include "app/ScrollCoupling.h"
#include "app/SelectionSum.h"
#include "app/StatusSummary.h"
#include "app/TextArea.h"
#include "app/TextFiles.h"
#include "buttons/ButtonsXP.h"
#include "platform/Application.h"
#include "platform/FileAccess.h"
#include "platform/WebAddress.h"
#include "summing/LineList.h"
#include "summing/LineScan.h"
#include "summing/NumberText.h"

#include "TalloraConfig.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMimeData>
#include <QMenu>
#include <QScreen>
#include <QSizeGrip>
#include <QStringConverter>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <system_error>
#include <sys/resource.h>
#include <type_traits>
#include <utility>

static void RegisterAppResources()
{
    Q_INIT_RESOURCE(app);
}

namespace tallora {

void InitAppResources()
{
    static bool done = false;
    if (!done) {
        RegisterAppResources();
        done = true;
    }
}

namespace {

// The window frame the layout was designed with: the outer size 696 x 480 holds the
// client area 680 x 444.
constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 36;

std::string PathBytes(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// An add of a shorter text takes a few milliseconds on all cores: no worker thread
// and no event loop for it.
std::size_t gBackgroundAddBytes = 8 << 20;

// While a long add runs the window goes on painting, and the toolkit's painting does
// not survive an address space used up (it crashes on the failed allocation, or waits
// forever for a lock the failure left taken): under an address-space limit the add
// takes no memory and starts no thread that would leave less than this, and ends as
// out of memory instead.
constexpr std::size_t kWindowRoom = std::size_t{48} << 20;

bool AddressSpaceLimited()
{
    struct rlimit limit {};
    return ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

// Whether more bytes can be taken and the window's room still be left. Read, not
// probed: the run's threads ask at the same time, and a probe's block would take
// from the painter for a moment the room it asks for.
bool RoomBesideTheWindow(std::size_t more)
{
    const std::size_t free = AddressSpaceFree();
    return free == SIZE_MAX || (free >= kWindowRoom && free - kWindowRoom >= more);
}

void KeepRoomForTheWindow(std::size_t more = 0)
{
    if (!RoomBesideTheWindow(more))
        throw std::bad_alloc();
}

// The room check of an add under an address-space limit (none without one): the run
// asks it before each thread start and each growth of its buffers, on its threads.
RoomCheck AddRoomCheck()
{
    if (!AddressSpaceLimited())
        return {};
    return [](std::size_t bytes) { return RoomBesideTheWindow(bytes); };
}

// The busy cursor over the whole program while a command works.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace

QPoint CentredOrigin(const QRect& screen, const QSize& outerSize)
{
    const int left = (screen.width() - outerSize.width()) / 2;
    const int top = (screen.height() - outerSize.height()) / 2;
    return QPoint(screen.x() + std::max(0, left), screen.y() + std::max(0, top));
}

std::string EuroSignBytes(bool utf8, const QByteArray& charset)
{
    if (utf8)
        return "\xE2\x82\xAC";
    QStringEncoder encoder(charset.constData(), QStringConverter::Flag::Stateless);
    if (encoder.isValid()) {
        const QByteArray bytes = encoder.encode(QStringView(u"\u20AC"));
        // A charset without the sign gives a substitute ('?', SUB) or an error.
        if (!encoder.hasError() && bytes.size() == 1 && bytes[0] != '?' && bytes[0] != '\x1A')
            return bytes.toStdString();
    }
    return "\x80";
}

QString WebAddressCaption(const QString& address)
{
    QString caption = address;
    for (const char* scheme : {"https://", "http://"}) {
        if (caption.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) {
            caption.remove(0, int(qstrlen(scheme)));
            break;
        }
    }
    if (caption.endsWith(QLatin1Char('/')))
        caption.chop(1);
    return caption;
}

TMainForm::TMainForm(QWidget* parent) : QWidget(parent)
{
    InitAppResources();
    {
        // QuitBtn keeps the caption that comes before its kind in the layout.
        TLayoutLoading loading;
        setupUi(this);
    }
    setFont(FormFont());
    // The face colour behind every panel.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    OpenDialog1.Kind = FileDialogKind::Open;
    SaveDialog1.Kind = FileDialogKind::Save;

    const QString website = QString::fromUtf8(TALLORA_WEBSITE);
    wwwBtn->setText(WebAddressCaption(website));
    wwwBtn->setToolTip(website);
    wwwBtn->SetGlyph(QImage(QStringLiteral(":/wwwlogo.bmp")));

    StatusBar1->setSizeGripEnabled(true);

    // The sample lines, through the same operations a program would use.
    Memo1->ClearLines();
    Memo1->AppendLine("test preis -34.413,44 EUR");
    Memo1->AppendLine("dies ist die zweite zeile 23,44 EUR");
    Memo1->AppendLine("dies ist die 3. Zeile 342,- " + EuroSignBytes(LocaleIsUtf8(), SystemCodePage()));

    auto run = [this](QObject* sender, void (TMainForm::*handler)(QObject*)) {
        RunCommand(this, [&] { (this->*handler)(sender); });
    };
    auto command = [this, run](auto* button, void (TMainForm::*handler)(QObject*)) {
        using Button = std::remove_pointer_t<decltype(button)>;
        if constexpr (std::is_base_of_v<TBitBtnXP, Button>)
            connect(button, &TBitBtnXP::OnClick, this, [=] { run(button, handler); });
        else
            connect(button, &QAbstractButton::clicked, this, [=] { run(button, handler); });
    };
    command(BitBtnXP1, &TMainForm::BitBtnXP1Click);
    command(BitBtnXP2, &TMainForm::BitBtnXP2Click);
    command(BitBtnXP3, &TMainForm::BitBtnXP3Click);
    command(AboutBtn, &TMainForm::AboutBtnClick);
    command(QuitBtn, &TMainForm::QuitBtnClick);
    command(wwwBtn, &TMainForm::wwwBtnClick);

    resize(680, 444);
    AlignControls(this);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(CentredOrigin(screen->geometry(), size() + QSize(kFrameWidth, kFrameHeight)));

    // The text areas take every key but Tab, which moves the focus on.
    Memo1->installEventFilter(this);
    Memo2->installEventFilter(this);

    // Beside the result list: the marks in Memo1, the two areas scrolling together,
    // the summary (and the copy of the total) in the status bar.
    marks_ = new TLineMarks(Memo1);
    marks_->SetResults(Memo2);
    coupling_ = new TScrollCoupling(Memo1, Memo2);
    summary_ = new TStatusSummary(StatusBar1, this);
    background_ = std::make_unique<BackgroundAdd>(*summary_);
    connect(marks_, &TLineMarks::SourceEdited, this, [this] { MarkOutOfDate(); });
    connect(PunktCheck, &QAbstractButton::toggled, this, [this] { MarkOutOfDate(); });
    Memo2->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo2, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { ShowResultsMenu(pos); });

    // The hints after an add, F8 and Shift+F8 through them, the selection's total and
    // the column choice in Memo1's menu.
    hints_ = new THintMarks(Memo1, marks_);
    selection_ = new TSelectionSum(Memo1, StatusBar1,
                                   [this](std::size_t first, std::size_t end) { return SelectionTotal(first, end); });
    connect(PunktCheck, &QAbstractButton::toggled, selection_, [this] { selection_->Update(); });
    for (const bool forward : {true, false}) {
        auto* action = new QAction(this);
        action->setObjectName(forward ? QStringLiteral("NextHint") : QStringLiteral("PreviousHint"));
        action->setShortcut(forward ? QKeySequence(Qt::Key_F8) : QKeySequence(Qt::SHIFT | Qt::Key_F8));
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [this, forward] { hints_->GoToNextStop(forward); });
        addAction(action);
    }
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { ShowSourceMenu(pos); });

    BitBtnXP1->setFocus(Qt::OtherFocusReason);
    SetUpDesktopIntegration();
}

TMainForm::~TMainForm() = default; // a long add still going is cancelled, its thread joined

void TMainForm::SetBackgroundAddBytes(std::size_t bytes) noexcept
{
    gBackgroundAddBytes = bytes;
}

void TMainForm::BitBtnXP1Click(QObject*)
{
    if (RunFileDialog(OpenDialog1, this))
        LoadSourceFile(PathBytes(OpenDialog1.FileName));
}

void TMainForm::LoadSourceFile(const std::string& path)
{
    BusyCursor busy;
    const long before = Memo1->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    bool replaced = false;
    struct AfterOpen {
        TMainForm* form;
        long before;
        const bool& replaced;
        ~AfterOpen()
        {
            // A new text (also an area emptied by a refused one): no marks, the list is
            // out of date. A file equal to the text leaves both as they are.
            if (replaced || form->Memo1->SendScintilla(QsciScintillaBase::SCI_GETLENGTH) != before) {
                form->marks_->Clear();
                form->hints_->Clear();
                form->MarkOutOfDate();
            }
        }
    } afterOpen{this, before, replaced};
    replaced = LoadTextFile(*Memo1, path);
    // An opened file ends a column choice; a list read by it is out of date then.
    if (column_) {
        column_.reset();
        MarkOutOfDate();
    }
}

void TMainForm::BitBtnXP2Click(QObject*)
{
    if (!Add())
        return;
    if (RunFileDialog(SaveDialog1, this))
        SaveTextFile(*Memo2, PathBytes(SaveDialog1.FileName));
}

void TMainForm::BitBtnXP3Click(QObject*)
{
    (void)Add();
}

bool TMainForm::Add()
{
    BusyCursor busy;
    // Memo2 is emptied with its list kept aside, and the marks, hints and summary of
    // that list with it: an add that runs out of memory (or of threads) puts them all
    // back, so both texts are as before the command and the marks describe the list
    // shown.
    Memo2->SetContentAside();
    struct ListAside {
        TMainForm& form;
        TLineMarks::Aside marks = form.marks_->TakeAside();
        THintMarks::Aside hints = form.hints_->TakeAside();
        TStatusSummary::Aside summary = form.summary_->TakeAside();
        std::shared_ptr<const ColumnReading> reading = form.reading_;
        bool done = false;
        ~ListAside()
        {
            if (done) {
                form.Memo2->DropContentSetAside();
                return;
            }
            form.Memo2->RestoreContentSetAside();
            form.reading_ = std::move(reading);
            form.marks_->PutBack(std::move(marks));
            form.hints_->PutBack(std::move(hints));
            form.summary_->PutBack(std::move(summary));
        }
    } aside{*this};
    try {
        const NumberFormat format = CurrentFormat();
        std::string tail;
        LineStatuses statuses;
        // A chosen column is looked up in the text as it is now.
        reading_.reset();
        if (column_)
            reading_ = std::make_shared<const ColumnReading>(ReadByColumn(Memo1->Bytes(), *column_, CurrentFormat()));
        const std::shared_ptr<const ColumnReading> kept = reading_;
        const ColumnReading* reading = kept.get();
        // Memo1's bytes are read in place; nothing changes them during the run.
        const std::string_view text = Memo1->Bytes();
        // The hints and the blank lines, worked out once the run is complete and apart
        // from it (on the run's thread while Memo2 takes the rest of a long list): they
        // read only the text and the statuses.
        HintIndex hintIndex;
        std::optional<std::size_t> blankLines;
        const auto afterRun = [&] {
            hintIndex = ComputeHints({text, &statuses.status, format, reading ? &reading->body : nullptr,
                                      reading ? reading->titleLine : std::nullopt});
            if (statuses.ok < statuses.status.size())
                blankLines = CountBlankLines(text);
        };
        if (!RunAdd(text, format, tail, statuses, afterRun, reading)) {
            aside.done = true;
            return false;
        }
        const AddSummary summary = SummariseAdd(
            statuses, text, [this](std::size_t line) { return Memo1->ViewLineBytes(static_cast<int>(line)); },
            [this](std::size_t line) { return Memo2->ViewLineBytes(static_cast<int>(line)); }, format, tail,
            blankLines);
        Memo2->SetOutOfDate(false);
        coupling_->Align();
        SummaryExtras extras;
        extras.hints = hintIndex.hinted.size();
        if (reading) {
            extras.column = ColumnCaption(*column_);
            // The table's header lines are described by what the whole line holds.
            marks_->SetRescan([reading = kept, format](int line, std::string_view bytes) {
                if (reading->titleLine && static_cast<std::size_t>(line) <= *reading->titleLine)
                    return ScanLineRecord(bytes, format);
                LineRecord record;
                double value = 0;
                FieldScratch scratch;
                reading->body.Read(bytes, value, scratch, &record);
                return record;
            });
        }
        marks_->Set(std::move(statuses), format);
        hints_->Set(std::move(hintIndex), format.decimalMark);
        summary_->Show(summary, extras);
    } catch (const std::system_error& error) {
        // A thread the system refused (its place in the address space) is the same
        // shortage as a failed allocation.
        if (error.code() == std::errc::resource_unavailable_try_again)
            throw std::bad_alloc();
        throw;
    }
    aside.done = true;
    return true;
}

bool TMainForm::RunAdd(std::string_view text, NumberFormat format, std::string& tail, LineStatuses& statuses,
                       const std::function<void()>& afterRun, const ColumnReading* reading)
{
    // The run's records are taken over, line by line, as the run reports its progress.
    std::vector<LineRecord> records;
    SumRun run(format, "\r\n", 0);
    run.KeepRecords(&records);
    // Under an address-space limit the run leaves the window its room at every step:
    // fewer workers where their stacks do not fit (the same bytes), and the add ends
    // as out of memory where a buffer does not.
    const RoomCheck room = AddRoomCheck();
    run.CheckRoom(room);
    // A text whose every break is CR LF and that holds no NUL (what a load gives, and
    // typing and pasting keep) has the same lines read as loaded text as in its line
    // list: the run then cuts it into jobs itself, on all cores, and no index of all
    // line starts is built. Any other text goes through its line list.
    const bool loadedForm =
        CountAddedLineBreakBytes(text) == 0 && std::memchr(text.data(), '\0', text.size()) == nullptr;
    const std::size_t lineCount = static_cast<std::size_t>(Memo1->ViewLineCount());
    KeepRoomForTheWindow(lineCount);
    statuses.status.reserve(lineCount);

    // The result list goes into Memo2 in pieces as the run hands them over (on this
    // thread); the last piece, with the sum line, is left in tail.
    // A piece refused for want of memory ends the add at once: the new list's
    // document is dropped untouched, and Add puts the old list back.
    bool refused = false;
    auto append = [&](std::string_view piece) {
        if (!refused && !Memo2->AppendResultBytes(piece)) {
            refused = true;
            if (Memo2->RefusedForMemory())
                throw std::bad_alloc();
        }
    };
    auto finish = [&] {
        append(tail);
        if (refused) {
            Memo2->ClearLines();
            throw FileError(kCapacityMessage);
        }
        Memo2->FinishResultBytes();
    };

    // The run itself, here or on a thread of its own; piece gets the pieces of a text
    // read in its loaded form (a line list hands over no pieces: its list stays in tail).
    auto addPart = [&](std::string_view part, std::size_t base, const SumRun::Progress& piece) {
        if (loadedForm) {
            if (base == 0)
                run.AddLoadedText(part, tail, piece);
            else
                run.AddLoadedText(part, tail, [&](std::size_t done, std::string& out) { piece(base + done, out); });
        } else {
            // The index of its line starts grows while the window paints: room for its
            // last growth (the old index and the new one) first.
            if (room && !room(3 * (lineCount + 1) * sizeof(std::size_t)))
                throw std::bad_alloc();
            const LineList lines(part);
            run.AddLineList(lines, tail, [&](std::size_t) { statuses.Take(records); });
        }
    };
    auto work = [&](const SumRun::Progress& piece) {
        if (!reading) {
            addPart(text, 0, piece);
        } else {
            // By a column: the table's header lines first, each giving 0, then its rows.
            const std::size_t head = std::min(reading->headerBytes, text.size());
            if (head > 0) {
                run.ReadFields(&reading->header);
                addPart(text.substr(0, head), 0, piece);
            }
            run.ReadFields(&reading->body);
            addPart(text.substr(head), head, piece);
        }
        statuses.Take(records);
        run.AppendTotal(tail);
        afterRun();
    };

    if (text.size() < gBackgroundAddBytes) {
        work([&](std::size_t, std::string&) { statuses.Take(records); });
        finish();
        return true;
    }

    // A long add: the run works on a thread of its own while this thread waits in an
    // event loop that repaints the window but takes no user input, so the handler
    // still runs to its end before the next command, and puts the pieces of the list
    // into Memo2 meanwhile. Memo1 takes no drop and no typing: its bytes are read in
    // place.
    std::size_t appended = 0;
    bool reserved = false;
    const BackgroundAdd::Take take = [&](std::string_view piece, std::size_t bytesDone) {
        KeepRoomForTheWindow();
        append(piece);
        appended += piece.size();
        if (!reserved && bytesDone >= text.size() / 64 && bytesDone > 0) {
            // Room for the whole list at once, estimated from the part done, so that
            // Memo2's buffer does not grow by copying itself again and again.
            reserved = true;
            const double estimate = double(appended) * double(text.size()) / double(bytesDone) * 1.05 + 65536.0;
            // Where the room cannot be had, Scintilla's buffer is left inconsistent (it
            // takes the new size before the memory): the add ends as for a refused piece.
            if (estimate < double(LONG_MAX / 2)) {
                // The room, and the window's beside it, or the add ends here.
                KeepRoomForTheWindow(static_cast<std::size_t>(estimate));
                bool failed = false;
                Memo2->SendScintilla(QsciScintillaBase::SCI_SETSTATUS,
                                     static_cast<unsigned long>(QsciScintillaBase::SC_STATUS_OK));
                try {
                    Memo2->SendScintilla(QsciScintillaBase::SCI_ALLOCATE, static_cast<unsigned long>(estimate));
                } catch (const std::bad_alloc&) {
                    failed = true;
                }
                failed = failed ||
                    Memo2->SendScintilla(QsciScintillaBase::SCI_GETSTATUS) == QsciScintillaBase::SC_STATUS_BADALLOC;
                Memo2->SendScintilla(QsciScintillaBase::SCI_SETSTATUS,
                                     static_cast<unsigned long>(QsciScintillaBase::SC_STATUS_OK));
                if (failed) {
                    refused = true;
                    throw std::bad_alloc();
                }
            }
        }
    };
    const BackgroundAdd::Work backgroundWork = [&](const SumRun::Progress& handOver) {
        work([&](std::size_t bytesDone, std::string& out) {
            statuses.Take(records);
            KeepRoomForTheWindow();
            handOver(bytesDone, out);
        });
    };
    // The bar counts bytes of a text read in its loaded form; a line list reports no
    // progress, and the bar then only shows that the add is busy.
    const std::size_t total = loadedForm ? text.size() : 0;
    BackgroundAdd::Outcome outcome;
    {
        struct SourceLocked {
            TMainForm& form;
            const bool readOnly = form.Memo1->isReadOnly();
            const bool drops = form.acceptDrops();
            explicit SourceLocked(TMainForm& f) : form(f)
            {
                form.Memo1->setReadOnly(true);
                form.setAcceptDrops(false);
            }
            ~SourceLocked()
            {
                form.Memo1->setReadOnly(readOnly);
                form.setAcceptDrops(drops);
            }
        } locked(*this);
        // An error leaves the new list as it is: Add drops it and puts the old one back.
        background_->CheckRoom(room);
        outcome = background_->Run(backgroundWork, total, take);
    }
    if (outcome == BackgroundAdd::Outcome::NoThread) {
        // No thread to be had: the same run here.
        work([&](std::size_t bytesDone, std::string& out) {
            statuses.Take(records);
            take(out, bytesDone);
            out.clear();
        });
    } else if (outcome == BackgroundAdd::Outcome::Cancelled) {
        // Cancelled by the closing window: no list.
        Memo2->ClearLines();
        return false;
    }
    finish();
    return true;
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // A closing window ends a long add and waits for its thread.
    background_->Cancel();
    QWidget::closeEvent(event);
}

void TMainForm::MarkOutOfDate()
{
    if (!summary_->HasTotal() || summary_->OutOfDate())
        return;
    summary_->SetOutOfDate();
    Memo2->SetOutOfDate(true);
}

NumberFormat TMainForm::CurrentFormat() const
{
    return NumberFormat{PunktCheck->isChecked() ? DecimalMark::Point : DecimalMark::Comma, DecimalSeparator()};
}

void TMainForm::ChooseColumn(std::optional<ColumnChoice> column)
{
    // An add that fails puts the last list back, and with it the choice it was made by.
    std::optional<ColumnChoice> previous = std::exchange(column_, std::move(column));
    RunCommand(this, [&] {
        try {
            (void)Add();
        } catch (...) {
            column_ = std::move(previous);
            throw;
        }
    });
    selection_->Update();
}

void TMainForm::ShowSourceMenu(const QPoint& pos)
{
    QMenu* menu = Memo1->createStandardContextMenu();
    if (!menu)
        menu = new QMenu(Memo1);
    QList<QAction*> entries;
    const long position = Memo1->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMPOINTCLOSE,
                                               static_cast<unsigned long>(pos.x()), static_cast<long>(pos.y()));
    const NumberFormat format = CurrentFormat();
    if (position >= 0) {
        const int line = static_cast<int>(
            Memo1->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(position)));
        const std::string_view text = Memo1->Bytes();
        const std::size_t offset = static_cast<std::size_t>(position - Memo1->LineStartPosition(line));
        const std::optional<ColumnChoice> here =
            ColumnAt(text, static_cast<std::size_t>(line), Memo1->ViewLineBytes(line), offset, format);
        if (here) {
            auto* action = new QAction(QStringLiteral("Nur diese Spalte addieren: ") + ColumnCaption(*here), menu);
            action->setObjectName(QStringLiteral("AddColumn"));
            connect(action, &QAction::triggered, this, [this, c = *here] { ChooseColumn(c); });
            entries << action;
        }
        // A line whose number is not in the amount column offers that column.
        const LineHints hints = hints_->At(line);
        if (hints.bits & kHintColumn) {
            const std::optional<ColumnChoice> named = ColumnNamed(Memo1->Bytes(), hints.column, format);
            if (named && named != here) {
                auto* action =
                    new QAction(QStringLiteral("Nur Spalte „%1“ addieren").arg(AreaBytesAsText(named->title)), menu);
                action->setObjectName(QStringLiteral("AddHintColumn"));
                connect(action, &QAction::triggered, this, [this, c = *named] { ChooseColumn(c); });
                entries << action;
            }
        }
    }
    if (column_) {
        auto* action = new QAction(QStringLiteral("Ganze Zeilen addieren"), menu);
        action->setObjectName(QStringLiteral("AddWholeLines"));
        connect(action, &QAction::triggered, this, [this] { ChooseColumn(std::nullopt); });
        entries << action;
    }
    if (!entries.isEmpty()) {
        QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().front();
        menu->insertActions(first, entries);
        if (first)
            menu->insertSeparator(first);
    }
    menu->exec(Memo1->viewport()->mapToGlobal(pos));
    delete menu;
}

std::string TMainForm::SelectionTotal(std::size_t first, std::size_t end)
{
    const int count = Memo1->ViewLineCount();
    if (first >= end || end > static_cast<std::size_t>(count))
        return {};
    const std::string_view text = Memo1->Bytes();
    auto at = [&](std::size_t line) {
        return line >= static_cast<std::size_t>(count)
            ? text.size()
            : static_cast<std::size_t>(Memo1->LineStartPosition(static_cast<int>(line)));
    };
    const NumberFormat format = CurrentFormat();
    std::optional<ColumnReading> reading;
    if (column_) {
        try {
            reading.emplace(ReadByColumn(text, *column_, format));
        } catch (const std::exception&) {
            return {};
        }
    }
    // The same run as the add, on the selected lines: the header lines of a table read
    // by a column give 0.
    SumRun run(format, "\n", 0);
    std::string out;
    auto add = [&](std::size_t from, std::size_t to) {
        if (from >= to)
            return;
        const std::string_view part = text.substr(at(from), at(to) - at(from));
        if (CountAddedLineBreakBytes(part) == 0 && part.find('\0') == std::string_view::npos) {
            run.AddLoadedText(part, out, [](std::size_t, std::string& o) { o.clear(); });
        } else {
            const LineList lines(part);
            run.AddLineList(lines, out, [&](std::size_t) { out.clear(); });
        }
        out.clear();
    };
    if (reading) {
        const std::size_t headEnd = reading->titleLine ? std::min(end, *reading->titleLine + 1) : first;
        run.ReadFields(&reading->header);
        add(first, std::max(first, headEnd));
        run.ReadFields(&reading->body);
        add(std::max(first, headEnd), end);
    } else {
        add(first, end);
    }
    run.AppendTotal(out);
    return ListTotal(out);
}

void TMainForm::ShowResultsMenu(const QPoint& pos)
{
    QMenu* menu = Memo2->createStandardContextMenu();
    if (!menu)
        menu = new QMenu(Memo2);
    menu->addSeparator();
    menu->addAction(summary_->CopyAction());
    menu->exec(Memo2->viewport()->mapToGlobal(pos));
    delete menu;
}

void TMainForm::AboutBtnClick(QObject*)
{
    if (AboutBox)
        (void)AboutBox->exec();
}

void TMainForm::QuitBtnClick(QObject*)
{
    close();
}

void TMainForm::wwwBtnClick(QObject*)
{
    OpenWebAddress(QString::fromUtf8(TALLORA_WEBSITE));
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Memo2 keeps its width; Memo1 takes up the change.
    AlignControls(this);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == Memo1 || watched == Memo2) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_Tab && modifiers == Qt::NoModifier)
            return focusNextPrevChild(true);
        if (key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && modifiers == Qt::ShiftModifier))
            return focusNextPrevChild(false);
        // Shift+F1: the caret line's description (the marks' tooltip) without the mouse;
        // the caret lines of the two areas are the same line.
        if (key->key() == Qt::Key_F1 && modifiers == Qt::ShiftModifier) {
            marks_->ShowDescriptionAtCaret();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::keyPressEvent(QKeyEvent* event)
{
    // Keys the focused component left alone. The text areas take Enter and Escape
    // themselves; a key from them that comes here is not a command key.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    QWidget* focus = focusWidget();
    if (modifiers == Qt::NoModifier && !qobject_cast<TextArea*>(focus)) {
        if (event->key() == Qt::Key_Escape) {
            // Escape presses the window's cancel button (QuitBtn, of the Cancel kind).
            for (TBitBtnXP* button : findChildren<TBitBtnXP*>()) {
                if (button->Cancel() && button->isVisible() && button->isEnabled()) {
                    button->click();
                    return;
                }
            }
        } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // No default button: Enter presses the focused command button only.
            auto* button = qobject_cast<QPushButton*>(focus);
            if (button && isAncestorOf(button) && button->isEnabled()) {
                button->click();
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------
// Desktop integration

namespace {

// A drag that carries addresses (files) is the window's; it takes exactly one local
// file. Dragged text without addresses stays the text areas'.
bool CarriesAddresses(const QMimeData* data)
{
    return data && data->hasUrls();
}

// The one local file of a drag, if it carries exactly one.
QString DroppedFile(const QMimeData* data)
{
    if (!data || !data->hasUrls() || data->urls().size() != 1)
        return {};
    const QUrl url = data->urls().front();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

// Takes a drop of addresses: opens its one local file, or says, once the drop has
// ended and the dragging program is free again, that it wants exactly one.
void TakeDrop(TMainForm* form, QDropEvent* drop)
{
    drop->acceptProposedAction();
    const QString path = DroppedFile(drop->mimeData());
    if (!path.isEmpty()) {
        form->OpenTextFile(path);
        return;
    }
    QTimer::singleShot(0, form,
                       [form] { ShowErrorBox(QStringLiteral("Bitte genau eine lokale Datei ablegen."), form); });
}

// Lets a file dropped onto a text area reach the window (the area would insert its
// address as text); dragged text is still the area's.
class FileDropFilter : public QObject {
public:
    explicit FileDropFilter(TMainForm* form) : QObject(form), form_(form) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // While an add reads Memo1 in place the window takes no drops.
        if (!form_->acceptDrops())
            return QObject::eventFilter(watched, event);
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (!CarriesAddresses(drag->mimeData()))
                break;
            drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (!CarriesAddresses(drop->mimeData()))
                break;
            TakeDrop(form_, drop);
            return true;
        }
        default: break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TMainForm* form_;
};

} // namespace

void TMainForm::SetUpDesktopIntegration()
{
    // The window's icon: MAINICON, the one 32 x 32 picture, in the caption bar (the
    // larger sizes are the desktop entry's theme icon). The information dialog shows
    // none.
    setWindowIcon(QIcon(QStringLiteral(":/MAINICON.png")));

    // Ctrl+O, Ctrl+S and F9 press their buttons, so they run the same command as a
    // click, error box included.
    const struct {
        TBitBtnXP* button;
        QKeySequence keys;
    } shortcuts[] = {
        {BitBtnXP1, QKeySequence(Qt::CTRL | Qt::Key_O)},
        {BitBtnXP2, QKeySequence(Qt::CTRL | Qt::Key_S)},
        {BitBtnXP3, QKeySequence(Qt::Key_F9)},
    };
    for (const auto& s : shortcuts) {
        auto* action = new QAction(this);
        action->setShortcut(s.keys);
        action->setShortcutContext(Qt::WindowShortcut);
        TBitBtnXP* button = s.button;
        connect(action, &QAction::triggered, button, [button] {
            if (button->isVisible() && button->isEnabled())
                button->click();
        });
        addAction(action);
    }

    // A file dropped anywhere on the window opens into Memo1; the text areas leave
    // file drops to the window and take dragged text as before.
    setAcceptDrops(true);
    auto* drops = new FileDropFilter(this);
    for (TextArea* area : {Memo1, Memo2})
        area->viewport()->installEventFilter(drops);

    // Names for screen readers: the two text areas would otherwise both be
    // "editable text".
    Memo1->setAccessibleName(QStringLiteral("Quelltext"));
    Memo1->setAccessibleDescription(QStringLiteral("Die Textzeilen, deren letzte Zahl addiert wird"));
    Memo2->setAccessibleName(QStringLiteral("Ergebnisliste"));
    Memo2->setAccessibleDescription(QStringLiteral("Ein Ergebnis je Textzeile und zuletzt die Summe"));
    Splitter1->setAccessibleName(QStringLiteral("Trenner zwischen Quelltext und Ergebnisliste"));
    Splitter1->setAccessibleDescription(
        QStringLiteral("Mit der Maus ziehen, um die Breite der Ergebnisliste zu ändern"));
    wwwBtn->setAccessibleName(QStringLiteral("Brennvik-Logo: Website öffnen"));
    wwwBtn->setAccessibleDescription(QString::fromUtf8(TALLORA_WEBSITE));
    PunktCheck->setAccessibleDescription(
        QStringLiteral("Angekreuzt ist der Punkt das Dezimalzeichen, sonst das Komma"));
    StatusBar1->setAccessibleName(QStringLiteral("Statusleiste"));
    if (auto* grip = StatusBar1->findChild<QSizeGrip*>())
        grip->setAccessibleName(QStringLiteral("Fenstergröße ändern"));
    Panel1->setAccessibleName(QStringLiteral("Befehle"));
    Panel7->setAccessibleName(QStringLiteral("Website und Programm"));
    Panel8->setAccessibleName(QStringLiteral("Info und Beenden"));

    // The sample lines are where the text starts, not an edit to undo.
    Memo1->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    Memo1->SendScintilla(QsciScintillaBase::SCI_SETSAVEPOINT);
}

void TMainForm::OpenTextFile(const QString& path)
{
    RunCommand(this, [&] {
        OpenDialog1.FileName = QFileInfo(path).absoluteFilePath();
        LoadSourceFile(PathBytes(OpenDialog1.FileName));
    });
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (CarriesAddresses(event->mimeData()))
        event->acceptProposedAction();
    else
        QWidget::dragEnterEvent(event);
}

void TMainForm::dropEvent(QDropEvent* event)
{
    if (!CarriesAddresses(event->mimeData())) {
        QWidget::dropEvent(event);
        return;
    }
    TakeDrop(this, event);
}

} // namespace tallora
