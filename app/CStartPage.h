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

    CStartPage(CReaderView* view, CReaderDoc* doc, const QString& dataFolder,
               std::function<void(const QString&)> open, const QList<QAction*>& commands);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Follow();

    CReaderView* m_view;
};
