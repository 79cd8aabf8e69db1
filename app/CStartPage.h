#pragma once
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class QAction;
class CReaderDoc;
class CReaderView;

// What the window shows while no book is open: the sample books of the data folder, each opened
// with one click, and buttons for the given commands (open a book, help). It lies over the
// view's page area and hides itself while a book is open. GUI thread.
// Made on demand (Offer): a window started on a book does not build it, its buttons and their
// icons being a good part of a start.
class CStartPage : public QWidget
{
    Q_OBJECT
public:
    struct Sample
    {
        QString path;
        QString caption;
    };
    // The sample books present in dataFolder, in a fixed order.
    static QList<Sample> Samples(const QString& dataFolder);
    // Makes the page the first time the view is left without a book once the events of the
    // moment have run (the window's first turn of the event loop, before its first paint; a
    // book closed or that did not open), not before. The page then follows by itself.
    static void Offer(CReaderView* view, CReaderDoc* doc, const QString& dataFolder,
                      std::function<void(const QString&)> open, const QList<QAction*>& commands);

    CStartPage(CReaderView* view, CReaderDoc* doc, const QString& dataFolder,
               std::function<void(const QString&)> open, const QList<QAction*>& commands);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Follow();

    CReaderView* m_view;
};
