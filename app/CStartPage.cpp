/*
 * Puts a welcome page over the viewport of a view without a book, and builds it only when first
 * needed. Offer leaves a deferred check behind, run once at the start and again after the
 * document's signals, until one of them finds no book open and constructs the page. From then on
 * the page's own connections call Follow, which fits it to the viewport and shows or hides it.
 * Sample buttons call the open callback with a path, while command buttons trigger the existing
 * actions.
 */
#include "app/CStartPage.h"

#include <QAction>
#include <QCommandLinkButton>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "document/CReaderDoc.h"
#include "kit/CSvgIcon.h"
#include "view/CReaderView.h"

QList<CStartPage::Sample> CStartPage::Samples(const QString& dataFolder)
{
    QList<Sample> samples;
    // An empty folder would otherwise make the relative names resolve against the current
    // directory.
    if (dataFolder.isEmpty())
        return samples;
    const struct
    {
        const char* file;
        const char* caption;
    } known[] = {{"sample.hvx", "示例图书（图像页）"}, {"sample.kvx", "示例图书（PDF 页，可选择文字）"}};
    for (const auto& k : known)
    {
        const QString path = QDir(dataFolder).filePath(QString::fromLatin1(k.file));
        if (QFileInfo(path).isFile())
            samples.append({path, QString::fromUtf8(k.caption)});
    }
    return samples;
}

void CStartPage::Offer(CReaderView* view, CReaderDoc* doc, const QString& dataFolder,
                       std::function<void(const QString&)> open, const QList<QAction*>& commands)
{
    struct Pending
    {
        QString dataFolder;
        std::function<void(const QString&)> open;
        // Guarded pointers, since an action may be destroyed before the page is made; such entries
        // are then null and skipped.
        QList<QPointer<QAction>> commands;
        QMetaObject::Connection watch, closed;
        bool made = false;
    };
    // Shared because the check is copied into both connections and the timers; every copy must see
    // the same made flag.
    auto pending = std::make_shared<Pending>();
    pending->dataFolder = dataFolder;
    pending->open = std::move(open);
    for (QAction* action : commands)
        pending->commands.append(action);
    const auto follow = [view, doc, pending] {
        // With a book open the connections stay, so a later close tries again. The made flag also
        // stops checks already queued when the first one built the page, as disconnecting does not
        // cancel their timers.
        if (pending->made || view->BookOpen())
            return;
        pending->made = true;
        QObject::disconnect(pending->watch);
        QObject::disconnect(pending->closed);
        QList<QAction*> actions;
        for (const QPointer<QAction>& action : std::as_const(pending->commands))
            if (action)
                actions.append(action);
        // Owned by the viewport, its parent, so no pointer is kept here.
        new CStartPage(view, doc, pending->dataFolder, pending->open, actions);
    };
    // As the page itself follows: once the opening or closing that sent the signal is done.
    pending->watch = connect(doc, &CReaderDoc::ViewsNeedUpdate, view, [view, follow] {
        QTimer::singleShot(0, view, follow);
    });
    pending->closed = connect(doc, &CReaderDoc::BookClosed, view, [view, follow] {
        QTimer::singleShot(0, view, follow);
    });
    QTimer::singleShot(0, view, follow);
}

CStartPage::CStartPage(CReaderView* view, CReaderDoc* doc, const QString& dataFolder,
                       std::function<void(const QString&)> open, const QList<QAction*>& commands)
    : QWidget(view->viewport()), m_view(view)
{
    setObjectName("startPage");
    setAutoFillBackground(false);
    auto* column = new QVBoxLayout(this);
    // One part of the spare height goes above and two below: with 300 pixels left over, the
    // content starts 100 down.
    column->addStretch(1);
    auto* title = new QLabel(QString::fromUtf8("<h2>澄页阅读器</h2>"), this);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title, 0, Qt::AlignHCenter);
    const QList<Sample> samples = Samples(dataFolder);
    auto* hint = new QLabel(samples.isEmpty() ? QString::fromUtf8("还没有打开图书。")
                                              : QString::fromUtf8("还没有打开图书。可以先看看随阅读器附带的示例图书："),
                            this);
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint, 0, Qt::AlignHCenter);
    const auto add = [this, column](QCommandLinkButton* button) {
        button->setMinimumWidth(360);
        column->addWidget(button, 0, Qt::AlignHCenter);
    };
    for (const Sample& sample : samples)
    {
        auto* button = new QCommandLinkButton(sample.caption, QFileInfo(sample.path).fileName(), this);
        button->setObjectName("sample:" + QFileInfo(sample.path).fileName());
        button->setIcon(SvgIcon(":/qvx/icons/doc-package.svg"));
        connect(button, &QAbstractButton::clicked, this, [open, path = sample.path] { open(path); });
        add(button);
    }
    for (QAction* action : commands)
    {
        QString text = action->text();
        // Menu text may carry a shortcut after a tab and mnemonic marks: "&Open\tCtrl+O" becomes
        // "Open". Without a tab indexOf gives -1, and left(-1) keeps the whole text.
        text = text.left(text.indexOf('\t')).remove('&');
        auto* button = new QCommandLinkButton(text, action->shortcut().toString(QKeySequence::NativeText), this);
        button->setIcon(action->icon());
        connect(button, &QAbstractButton::clicked, action, &QAction::trigger);
        add(button);
    }
    column->addStretch(2);
    // No layout manages the page inside the viewport, so its size has to be copied on each resize.
    view->viewport()->installEventFilter(this);
    // Opening a book ends in the views' update; closing one (关闭图书) only lets the book go.
    connect(doc, &CReaderDoc::ViewsNeedUpdate, this, [this] { QTimer::singleShot(0, this, &CStartPage::Follow); });
    connect(doc, &CReaderDoc::BookClosed, this, [this] { QTimer::singleShot(0, this, &CStartPage::Follow); });
    // A child added to a parent already visible stays hidden until shown, so the first state is
    // set here.
    Follow();
}

bool CStartPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The event is only observed; returning true would keep the resize from the viewport itself.
    return false;
}

void CStartPage::Follow()
{
    setGeometry(parentWidget()->rect());
    setVisible(!m_view->BookOpen());
}
