#pragma once
#include <QVector>
#include <QWidget>
#include <atomic>
#include <memory>

#include "book/CBookSearch.h"

class CReaderView;
class CWorkScheduler;
class QLabel;
class QLineEdit;

// "查找": the find bar at the top of the page area. Enter searches a PDF-kind book for the words
// from the page on display onwards in reading order (wrapping round to the pages before it) on the
// reader's scheduler, a few pages at a time below the pages shown and read ahead, with a progress
// text; the first hit's page is shown with the hit highlighted.
// Enter or F3 goes to the next hit, Shift+F3 to the previous one, wrapping with a status message;
// Escape closes the bar. Books without a text layer show it disabled. GUI thread.
class CFindBar : public QWidget
{
    Q_OBJECT
public:
    explicit CFindBar(CReaderView& view);
    ~CFindBar() override;

    // Shows the bar for the open book and puts the caret in it.
    void Open();
    void Close();
    // The next (or previous) hit; a new search when the words changed.
    void FindNext(bool forward);

    QLineEdit* Edit() const { return m_edit; }
    QString ProgressText() const;
    bool Searching() const { return m_searching; }
    const QVector<CSearchHit>& Hits() const { return m_hits; }
    int Current() const { return m_current; }

signals:
    void VisibilityChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Start();
    void Stop();
    void Show(int index);
    void Arrived(quint64 generation, const CSearchHit& hit);
    void Progressed(quint64 generation, int done, int total);
    void Finished(quint64 generation);

    CReaderView& m_view;
    QLineEdit* m_edit = nullptr;
    QLabel* m_progress = nullptr;
    QString m_words;
    QVector<CSearchHit> m_hits;
    int m_current = -1;
    bool m_searching = false;
    bool m_showFirst = false;
    quint64 m_generation = 0;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    std::shared_ptr<CFindBar*> m_alive;
    std::shared_ptr<CWorkScheduler> m_scheduler; // taken at the first search
};
