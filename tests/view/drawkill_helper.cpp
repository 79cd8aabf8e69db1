// Draws on a package in the reader view as a reader does, until it is killed: a rectangle every
// 0.7 s, reporting each finished one ("F COUNT"); with LONG, after four rectangles a free line
// whose drag never ends ("D" when it starts).
// usage: drawkill_helper PACKAGE [LONG]
#include <QApplication>
#include <QTimer>
#include <QtTest>
#include <cstdio>

#include "book/CBook.h"
#include "document/CReaderDoc.h"
#include "kit/CommandIds.h"
#include "tests/support/CQuietFrameLink.h"
#include "view/CReaderView.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const bool longDrag = argc > 2;
    CReaderDoc doc;
    CQuietFrameLink frame;
    CReaderView view(&doc, &frame);
    view.resize(800, 600);
    view.show();
    doc.OnOpenDocument(QString::fromLocal8Bit(argv[1]));
    doc.UpdateAllViews();
    if (!view.WaitForPage())
        return 3;
    view.GoToPage("T00002_00.WQP");
    if (!view.WaitForPage())
        return 3;
    QWidget* vp = view.viewport();
    const auto at = [&view](double fx, double fy) {
        const QRect dest = view.State().dest.translated(-view.ScrollPosition());
        return dest.topLeft() + QPoint(int(fx * dest.width()), int(fy * dest.height()));
    };
    view.OnCommand(ID_NOTES_RECT);
    int drawn = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (longDrag && drawn == 4)
        {
            timer.stop();
            view.OnCommand(ID_NOTES_FREELINE);
            QPoint point = at(0.1, 0.9);
            QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, point);
            std::printf("D\n");
            std::fflush(stdout);
            auto* stroke = new QTimer(&view);
            QObject::connect(stroke, &QTimer::timeout, [=]() mutable {
                point += QPoint(1, (point.x() % 7) - 3);
                QTest::mouseMove(vp, point);
            });
            stroke->start(40);
            return;
        }
        const double x = 0.05 + 0.08 * (drawn % 10), y = 0.05 + 0.08 * (drawn / 10 % 8);
        QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, at(x, y));
        QTest::mouseMove(vp, at(x + 0.03, y + 0.03));
        QTest::mouseMove(vp, at(x + 0.06, y + 0.06));
        QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, at(x + 0.06, y + 0.06));
        std::printf("F %d\n", ++drawn);
        std::fflush(stdout);
    });
    timer.start(700);
    return QApplication::exec();
}
