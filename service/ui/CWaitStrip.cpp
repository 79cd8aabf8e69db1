#include "service/ui/CWaitStrip.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

#include "service/ui/CProgressBarFeed.h"

namespace
{
QWidget* Area(QWidget* window)
{
    auto* main = qobject_cast<QMainWindow*>(window);
    return main && main->centralWidget() ? main->centralWidget() : window;
}
} // namespace

CWaitStrip::CWaitStrip(const QString& text, std::atomic_bool& cancel, QWidget* window)
    : QFrame(Area(window)), m_cancel(cancel)
{
    setObjectName("wait-strip");
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 6, 6);
    m_label = new QLabel(text, this);
    layout->addWidget(m_label);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 0); // how long the service takes is not known
    m_bar->setTextVisible(false);
    m_bar->setMinimumWidth(160);
    m_bar->setMaximumHeight(m_label->sizeHint().height());
    layout->addWidget(m_bar, 1);
    m_button = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QString::fromUtf8("取消"), this);
    m_button->setToolTip(QString::fromUtf8("停止这次请求（Esc）"));
    m_button->setFocusPolicy(Qt::NoFocus); // the keys stay where they were; Esc cancels anyway
    connect(m_button, &QPushButton::clicked, this, &CWaitStrip::Cancel);
    layout->addWidget(m_button);
    hide();
    parentWidget()->installEventFilter(this);
}

void CWaitStrip::Cancel()
{
    // The request ends soon; its owner takes the strip away then.
    m_cancel = true;
    m_label->setText(QString::fromUtf8("正在取消…"));
    m_button->setEnabled(false);
}

void CWaitStrip::Follow(const std::atomic<qint64>& maximum, const std::atomic<qint64>& position)
{
    m_bar->setTextVisible(true);
    m_bar->setAccessibleName(m_label->text());
    (new CProgressBarFeed(m_bar, maximum, position))->Start();
}

QString CWaitStrip::Text() const
{
    return m_label->text();
}

bool CWaitStrip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        Place();
    return false;
}

void CWaitStrip::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    Place();
}

void CWaitStrip::Place()
{
    // Centred near the foot of the page area, as wide as it needs within it.
    const QRect area = parentWidget()->rect();
    const int width = std::min(std::max(sizeHint().width(), 360), std::max(area.width() - 20, 0));
    const int height = sizeHint().height();
    setGeometry(area.center().x() - width / 2, area.bottom() - height - 24, width, height);
    raise();
}
