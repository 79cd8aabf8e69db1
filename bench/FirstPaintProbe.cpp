// Loaded into a program with LD_PRELOAD to time its start-up from outside: at the first paint of
// a widget of the class named by QVX_PROBE_CLASS (or of a widget whose parent is one, as a
// scroll area's viewport), once the paint is done, it writes the monotonic clock in nanoseconds
// and, on a second line, the process's processor time in nanoseconds to the file QVX_PROBE_OUT
// and ends the process at once. With QVX_PROBE_PROPERTY set, only a
// paint while that widget's dynamic property of that name is true counts (for a view that paints
// before its page has arrived). With QVX_PROBE_GRAB set, the window as painted is saved there
// too (after the time is taken), to see what the first frame showed. The property is read once
// the paint is done, so a view may set it in the paint that draws its page.
#include <QCoreApplication>
#include <QEvent>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace
{
class CFirstPaintProbe final : public QObject
{
public:
    CFirstPaintProbe()
        : m_class(qgetenv("QVX_PROBE_CLASS")), m_property(qgetenv("QVX_PROBE_PROPERTY")),
          m_out(qgetenv("QVX_PROBE_OUT"))
    {
    }

    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && Owner(object))
        {
            QPointer<QWidget> owner = Owner(object);
            // After the paint returns the backing store is flushed; the zero timer runs after.
            QTimer::singleShot(0, this, [this, owner] {
                if (m_seen || !owner || !(m_property.isEmpty() || owner->property(m_property.constData()).toBool()))
                    return;
                m_seen = true;
                m_window = owner->window();
                Report();
            });
        }
        return false;
    }

private:
    QWidget* Owner(QObject* object) const
    {
        auto* widget = qobject_cast<QWidget*>(object);
        if (!widget)
            return nullptr;
        QWidget* owner = widget->inherits(m_class.constData()) ? widget : widget->parentWidget();
        return owner && owner->inherits(m_class.constData()) ? owner : nullptr;
    }

    void Report() const
    {
        timespec now{}, cpu{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
        if (FILE* f = std::fopen(m_out.constData(), "w"))
        {
            // The clock, then the processor time the process has used (all its threads) so far.
            std::fprintf(f, "%lld\n%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                         static_cast<long long>(cpu.tv_sec) * 1000000000LL + cpu.tv_nsec);
            std::fclose(f);
        }
        if (const QByteArray grab = qgetenv("QVX_PROBE_GRAB"); !grab.isEmpty() && m_window)
            m_window->grab().save(QString::fromLocal8Bit(grab));
        std::_Exit(0);
    }

    QByteArray m_class, m_property, m_out;
    QWidget* m_window = nullptr;
    bool m_seen = false;
};

void InstallProbe()
{
    if (qEnvironmentVariableIsEmpty("QVX_PROBE_CLASS") || qEnvironmentVariableIsEmpty("QVX_PROBE_OUT"))
        return;
    auto* probe = new CFirstPaintProbe;
    probe->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(probe);
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbe)
