#include <QPainter>
#include <QSettings>
#include <QtTest>

#include "book/CBook.h"
#include "book/platform/CAnnContainer.h"
#include "document/CReaderDoc.h"
#include "document/CReadingPositions.h"
#include "tests/support/CPackageBuilder.h"
#include "tests/support/CQuietFrameLink.h"
#include "tests/support/CScriptedPrompt.h"
#include "view/CAnnotationTool.h"
#include "view/CBookView.h"
#include "view/CPageContext.h"
#include "view/CPageViewCore.h"
#include "view/CReaderView.h"

namespace
{
class CQuietFrame final : public CQuietFrameLink
{
public:
    QHash<int, QString> texts;
    int slider = -1;
    void SetPane(int id, const QString& text, bool) override { texts[id] = text; }
    void SetSliderPosition(int position) override { slider = position; }
    int SliderPosition() const override { return slider; }
};

// A second kind of page view that knows nothing of navigation or zoom: a page of its own size,
// painted in one colour, that records what the core asks of it.
class CPlainKindView final : public CBookView
{
public:
    static inline int turns = 0;
    static inline int lastTurnClockwise = -1;
    static inline int forgets = 0;
    static inline QRect lastDrawn;
    static constexpr QRgb kInk = 0xFF2040C0;

    QSize PageSize(CPageContext&) override { return turns % 2 ? QSize(100, 200) : QSize(200, 100); }
    QSizeF PageDpi(CPageContext&) override { return QSizeF(72, 72); }
    void DrawPage(CPageContext& page, QPainter& painter) override
    {
        lastDrawn = page.PageRect();
        painter.fillRect(lastDrawn, QColor::fromRgb(kInk));
    }
    void TurnPage(CPageContext&, bool clockwise) override
    {
        ++turns;
        lastTurnClockwise = clockwise ? 1 : 0;
    }
    bool OnPrint(CPageContext&, QPrinter&) override { return false; }
    void Forget() override { ++forgets; }
    bool OnUpdateOcr(CPageContext&) override { return false; }
    bool OnUpdateNotesLine(CPageContext& page) override { return page.Book().CanAnnotate(); }
};
} // namespace

// The page-view core over a kind view that supplies only drawing and turning, and the one place
// where a page's content arrives for display. Package: fore cover 1, text pages 1 to 3, back
// cover 1 (reading order A1 T1 T2 T3 Z1).
class TestPageViewCore : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    QString m_book;
    std::unique_ptr<CScriptedPrompt> m_prompt;
    std::unique_ptr<CReaderDoc> m_doc;
    std::unique_ptr<CQuietFrame> m_frame;
    std::unique_ptr<CReaderView> m_view;

    void Open()
    {
        m_doc->OnOpenDocument(m_book);
        m_doc->UpdateAllViews();
        QVERIFY(m_view->BookOpen());
        QVERIFY(m_view->WaitForPage());
    }
    // A page command, and its page's arrival from the loader.
    void Turn(int id)
    {
        m_view->OnCommand(id);
        QVERIFY(m_view->WaitForPage());
    }
    QString Position() { return m_doc->Book()->CurrentImageEntry(); }
    QRgb PixelAt(QPoint p) { return m_view->viewport()->grab().toImage().pixel(p); }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_home.filePath("config"));
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, m_home.filePath("system"));
        m_book = m_home.filePath("book.hvx");
        QVERIFY(CPackageBuilder()
                    .Sections(1, 0, 0, 1, 3, 0, 1, 0)
                    .PageImages(QSize(300, 400))
                    .Write(m_book));
    }
    void init()
    {
        // Each case opens its books afresh, not where an earlier case left them.
        QFile::remove(CReadingPositions::DefaultFile());
        m_prompt = std::make_unique<CScriptedPrompt>();
        m_doc = std::make_unique<CReaderDoc>();
        m_frame = std::make_unique<CQuietFrame>();
        m_view = std::make_unique<CReaderView>(m_doc.get(), m_frame.get());
        m_view->resize(800, 600);
        m_view->show();
    }
    void cleanup()
    {
        m_view.reset();
        m_doc.reset();
        m_frame.reset();
        m_prompt.reset();
    }

    void anotherKindGetsNavigationZoomAndRotation()
    {
        m_view->Core().SetViewMaker([](PageViewKind) -> std::unique_ptr<CBookView>
                                      { return std::make_unique<CPlainKindView>(); });
        CPlainKindView::turns = CPlainKindView::forgets = 0;
        CPlainKindView::lastTurnClockwise = -1;
        Open();
        QVERIFY(CPlainKindView::forgets >= 1); // a new book drops what the view kept
        QCOMPARE(Position(), QString("A00001_00.WQP"));
        Turn(ID_NEXT);
        QCOMPARE(Position(), QString("T00001_00.WQP"));
        Turn(ID_NAVIGATOR_BCOVER);
        QCOMPARE(Position(), QString("Z00001_00.WQP"));
        Turn(ID_NAVIGATOR_TEXT);
        QCOMPARE(Position(), QString("T00001_00.WQP"));

        // Fit width by default: the kind's own page size is laid out, and painted where laid out.
        const int width = m_view->viewport()->width();
        QCOMPARE(m_view->Core().PageRect().width(), width);
        QCOMPARE(m_view->Core().PageRect().height(), width / 2);
        const QPoint centre = m_view->Core().PageRect().center();
        QCOMPARE(PixelAt(centre), CPlainKindView::kInk);
        QCOMPARE(CPlainKindView::lastDrawn, m_view->Core().PageRect());
        QVERIFY(PixelAt(QPoint(2, m_view->viewport()->height() - 2)) != CPlainKindView::kInk);

        m_view->OnCommand(ID_NORMAL);
        QCOMPARE(m_view->Core().PageRect().size(), QSize(200, 100));
        m_view->OnCommand(ID_ZOOM_IN);
        QCOMPARE(m_view->Core().PageRect().size(), QSize(240, 120)); // one 20 % step

        m_view->OnCommand(ID_NORMAL);
        m_view->OnCommand(ID_ROTATE);
        QCOMPARE(CPlainKindView::turns, 1);
        QCOMPARE(CPlainKindView::lastTurnClockwise, 0); // counter-clockwise by default
        QCOMPARE(m_view->Core().Rotation(), -1);
        QCOMPARE(m_view->Core().PageRect().size(), QSize(100, 200));
        Turn(ID_NEXT); // a new page is shown unturned
        QCOMPARE(m_view->Core().Rotation(), 0);
    }

    void contentArrivesThroughOnePlace()
    {
        Open();
        m_view->OnCommand(ID_ROTATE);
        QCOMPARE(m_view->Core().Rotation(), -1);

        // A page the reader has left is dropped, and what is on display stays.
        const QImage before = m_view->Core().Shown().display;
        CPageContent stale;
        stale.entry = "T00002_00.WQP";
        stale.image = QImage(QSize(120, 80), QImage::Format_RGB32);
        stale.image.fill(Qt::red);
        QVERIFY(!m_view->Core().OnPageLoaded(std::move(stale)));
        QCOMPARE(m_view->Core().Shown().display.cacheKey(), before.cacheKey());
        QCOMPARE(m_view->Core().Rotation(), -1);

        CPageContent content;
        content.entry = Position();
        content.image = QImage(QSize(120, 80), QImage::Format_RGB32);
        content.image.fill(Qt::red);
        content.layer = std::make_unique<CAnnContainer>();
        const CAnnContainer* layer = content.layer.get();
        QVERIFY(m_view->Core().OnPageLoaded(std::move(content)));
        QTRY_VERIFY(!m_view->CommandUpdatePending());

        QCOMPARE(m_view->AnnotationLayer(), layer);
        QCOMPARE(m_view->Automation().Layer(), layer); // drawn on at once
        QVERIFY(m_view->Core().Shown().pageShown);
        QCOMPARE(m_frame->texts.value(PANE_PAGE), QString("封面第1页"));
        QCOMPARE(m_view->Core().Rotation(), 0); // as after the load that asked for it
        const QRect page = m_view->Core().PageRect();
        QCOMPARE(page.width(), m_view->viewport()->width());
        QCOMPARE(page.height(), page.width() * 80 / 120);
        const QRgb shown = PixelAt(page.center());
        QVERIFY2(qRed(shown) > 128 && qGreen(shown) < 64 && qBlue(shown) < 64,
                 qPrintable(QString::number(shown, 16)));
    }
};

QTEST_MAIN(TestPageViewCore)
#include "tst_pageviewcore.moc"
