/*
 * Runs a text search over the open book and steps through its hits. FindNext starts a search when
 * the words differ from the last ones, and otherwise moves through m_hits. Start hands the pages
 * to the scheduler with callbacks that leave the bar's members alone and post Arrived, Progressed
 * and Finished to the GUI thread. Each posted call carries the generation of its search; Stop
 * raises m_generation, so calls still queued from an abandoned search are dropped on arrival.
 */
#include "view/CFindBar.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>

#include "book/CBook.h"
#include "book/platform/CWorkScheduler.h"
#include "book/platform/CZipArchive.h"
#include "document/CReaderDoc.h"
#include "view/CFrameLink.h"
#include "view/CBookView.h"
#include "view/CReaderView.h"

// m_alive holds a pointer to the bar and goes with it, so a posted call that holds only a weak
// pointer finds nothing to lock once the bar is destroyed.
CFindBar::CFindBar(CReaderView& view) : QWidget(&view), m_view(view), m_alive(std::make_shared<CFindBar*>(this))
{
    setProperty("helpPage", "find.html"); // the page F1 opens here

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->addWidget(new QLabel(QString::fromUtf8("查找："), this));
    m_edit = new QLineEdit(this);
    m_edit->setClearButtonEnabled(true);
    // The filter sees the edit's keys before the edit does, which lets Enter, F3 and Escape drive
    // the bar.
    m_edit->installEventFilter(this);
    layout->addWidget(m_edit, 1);
    m_progress = new QLabel(this);
    layout->addWidget(m_progress);
    // The view's vertical scroll bar runs beside the bar: the progress text stays clear of it.
    layout->addSpacing(style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    setAutoFillBackground(true);
    hide();
}

CFindBar::~CFindBar()
{
    Stop();
    // No step of a search runs once the bar is gone.
    if (m_scheduler)
        m_scheduler->Forget(this);
}

void CFindBar::Open()
{
    CReaderDoc* doc = m_view.Doc();
    const bool text = doc && doc->HasOpenBook() && doc->Book()->HasTextLayer();
    m_edit->setEnabled(text);
    setToolTip(text ? QString() : QString::fromUtf8("这本书的页面是图像，没有文字可以查找"));
    m_edit->setToolTip(toolTip());
    // A greyed field says why in itself: a tool tip needs the mouse, and the keys never get there.
    m_edit->setPlaceholderText(text ? QString() : QString::fromUtf8("此书无文字层，不能查找"));
    show();
    raise();
    emit VisibilityChanged();
    if (text)
    {
        m_edit->setFocus(Qt::ShortcutFocusReason);
        m_edit->selectAll();
    }
}

void CFindBar::Close()
{
    // Stopping comes first: a hit still queued would otherwise be shown again after the highlight
    // is cleared below. m_words and m_hits stay, so Enter on the same words after reopening steps
    // on from m_current.
    Stop();
    hide();
    if (CBookView* view = m_view.PageView())
        view->SetFindHit(QString(), 0, 0);
    m_view.viewport()->update();
    m_view.setFocus(Qt::OtherFocusReason);
    emit VisibilityChanged();
}

QString CFindBar::ProgressText() const
{
    return m_progress->text();
}

bool CFindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_edit)
        return false;
    const bool ours = event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress;
    if (!ours)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const bool f3 = key->key() == Qt::Key_F3;
    const bool escape = key->key() == Qt::Key_Escape;
    if (!enter && !f3 && !escape)
        return false;
    // The frame's keys (F3 the navigator, Escape full screen) wait while the bar has the caret.
    if (event->type() == QEvent::ShortcutOverride)
    {
        // Accepting the override makes Qt deliver the key as an ordinary KeyPress instead of
        // firing a shortcut, and that second event does the work below.
        event->accept();
        return true;
    }
    if (escape)
        Close();
    else
        FindNext(!(key->modifiers() & Qt::ShiftModifier));
    return true;
}

void CFindBar::FindNext(bool forward)
{
    const QString words = m_edit->text();
    if (BookSearch::Normalised(words).isEmpty())
        return;
    // The raw text is compared, so even a change of spacing starts a new search.
    if (words != m_words)
    {
        m_words = words;
        Start();
        return;
    }
    // While a search is still running, no hits yet means no answer yet, so the key does nothing.
    if (m_hits.isEmpty())
    {
        if (!m_searching && m_view.Frame())
            m_view.Frame()->ShowStatusMessage(QString::fromUtf8("没有找到“%1”").arg(words));
        return;
    }
    // With 5 hits, forward from index 4 gives 5 and wraps to 0; backward from 0 gives -1 and wraps
    // to 4. During a search the wrap is over the hits found so far.
    int next = m_current + (forward ? 1 : -1);
    if (next >= m_hits.size() || next < 0)
    {
        next = next < 0 ? int(m_hits.size()) - 1 : 0;
        if (m_view.Frame())
            m_view.Frame()->ShowStatusMessage(forward ? QString::fromUtf8("已查找到最后，从头继续")
                                                       : QString::fromUtf8("已查找到最前，从末尾继续"));
    }
    Show(next);
}

// Abandons the search, if one runs, in two ways: the flag makes its callbacks return false, and
// the new generation voids what they have already posted. The callbacks hold their own reference
// to the flag, so it may be released here.
void CFindBar::Stop()
{
    if (m_cancel)
        *m_cancel = true;
    m_cancel.reset();
    m_searching = false;
    ++m_generation;
}

void CFindBar::Start()
{
    Stop();
    m_hits.clear();
    m_current = -1;
    m_showFirst = true;
    CReaderDoc* doc = m_view.Doc();
    CBook* book = doc && doc->HasOpenBook() ? doc->Book() : nullptr;
    // The workers read the package's entries themselves, from its file.
    CZipArchive* package = book && book->HasTextLayer() ? book->PackageArchive() : nullptr;
    if (!package)
        return;
    // From the page on display onwards, then round to the pages before it.
    QStringList entries = BookSearch::PagesInReadingOrder(*book);
    const qsizetype here = entries.indexOf(book->CurrentImageEntry());
    // With pages A B C D and C on display the order becomes C D A B. An index of 0, or -1 for an
    // entry not in the list, leaves the reading order as it is.
    if (here > 0)
        entries = entries.mid(here) + entries.mid(0, here);
    m_searching = true;
    // A fresh flag for each search: the previous one stays set for steps of the old search that
    // have yet to see it.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    // Read after Stop has raised it, so this value belongs to this search alone.
    const quint64 generation = m_generation;
    const std::weak_ptr<CFindBar*> alive = m_alive;
    // Queues a call on the application object, so that it runs on the GUI thread. The weak pointer
    // is locked there, not by the sender: the bar is destroyed on that same thread and so cannot
    // vanish between the lock and the call.
    const auto post = [alive](std::function<void(CFindBar&)> call)
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(app,
                                  [alive, call = std::move(call)]
                                  {
                                      if (const auto bar = alive.lock())
                                          call(**bar);
                                  },
                                  Qt::QueuedConnection);
    };
    // On the reader's scheduler, below the pages on display and read ahead.
    if (!m_scheduler)
        m_scheduler = CWorkScheduler::Shared();
    const std::shared_ptr<std::atomic<bool>> cancel = m_cancel;
    const int total = static_cast<int>(entries.size());
    BookSearch::SearchInSteps(
        *m_scheduler, this, package->Path(), entries, m_words,
        [generation, post, cancel](const CSearchHit& hit)
        {
            post([generation, hit](CFindBar& bar) { bar.Arrived(generation, hit); });
            return !*cancel;
        },
        [generation, post, cancel, total](int index)
        {
            post([generation, index, total](CFindBar& bar) { bar.Progressed(generation, index, total); });
            return !*cancel;
        },
        [generation, post] { post([generation](CFindBar& bar) { bar.Finished(generation); }); });
    // Posted calls wait for the event loop, so even a result that came in at once overwrites this
    // text rather than being overwritten by it.
    m_progress->setText(QString::fromUtf8("正在查找…"));
}

void CFindBar::Arrived(quint64 generation, const CSearchHit& hit)
{
    if (generation != m_generation)
        return;
    m_hits.append(hit);
    // Only the first hit moves the reader; later ones are just appended and wait for FindNext.
    if (m_showFirst)
    {
        m_showFirst = false;
        Show(0);
    }
}

void CFindBar::Progressed(quint64 generation, int done, int total)
{
    if (generation != m_generation)
        return;
    m_progress->setText(QString::fromUtf8("已查找 %1/%2 页，找到 %3 处").arg(done).arg(total).arg(m_hits.size()));
}

void CFindBar::Finished(quint64 generation)
{
    if (generation != m_generation)
        return;
    m_searching = false;
    m_cancel.reset();
    if (m_hits.isEmpty())
    {
        m_progress->setText(QString::fromUtf8("没有找到"));
        if (m_view.Frame())
            m_view.Frame()->ShowStatusMessage(QString::fromUtf8("没有找到“%1”").arg(m_words));
        return;
    }
    // Show leaves the label to Progressed while the search runs, so the position is written here
    // at the end: m_current 2 of 5 hits reads as 3 and 5.
    m_progress->setText(QString::fromUtf8("第 %1 处，共 %2 处").arg(m_current + 1).arg(m_hits.size()));
}

void CFindBar::Show(int index)
{
    if (index < 0 || index >= m_hits.size() || !m_view.BookOpen())
        return;
    m_current = index;
    const CSearchHit& hit = m_hits[index];
    // A hit on the page already on display needs no page change, only a new highlight.
    if (m_view.Doc()->Book()->CurrentImageEntry() != hit.entry)
        m_view.GoToPage(hit.entry);
    // The view is fetched after the page change and handed the hit last, so the highlight goes to
    // the view then in place.
    if (CBookView* view = m_view.PageView())
        view->SetFindHit(hit.entry, hit.first, hit.count);
    m_view.viewport()->update();
    if (!m_searching)
        m_progress->setText(QString::fromUtf8("第 %1 处，共 %2 处").arg(index + 1).arg(m_hits.size()));
    // The caret stays in the bar for the next Enter.
    m_edit->setFocus(Qt::OtherFocusReason);
}
