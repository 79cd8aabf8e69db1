// Stores annotation layers into a package as a reader does, forever, reporting each layer that
// was stored ("S PAGE VERSION") and each close ("C"). The kill-cycle test kills it at random.
// usage: killstore_helper PACKAGE FIRST_VERSION SEED
#include <QCoreApplication>
#include <QRandomGenerator>
#include <cstdio>

#include "book/CLocalHvxBook.h"
#include "book/platform/CAnnContainer.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    const QString package = QString::fromLocal8Bit(argv[1]);
    int version = atoi(argv[2]);
    QRandomGenerator random(static_cast<quint32>(atoi(argv[3])));
    for (;;)
    {
        auto book = std::make_unique<CLocalHvxBook>(package);
        if (!book->IsOpen())
            return 3;
        const int stores = random.bounded(1, 8);
        for (int i = 0; i < stores; ++i)
        {
            ++version;
            const int page = random.bounded(1, 4);
            book->SetSection(4);
            book->SetPageNo(page);
            auto layer = std::make_unique<CAnnContainer>();
            layer->AddLine({1, 1}, QPointF(version, 2), qRgb(255, 0, 0), 2);
            QList<QPointF> stroke;
            for (int p = 0; p < 200; ++p)
                stroke.append(QPointF(p, (p * version) % 500));
            layer->AddFreeLine(stroke, qRgb(0, 0, 255), 1);
            book->HandLayer(std::move(layer));
            if (book->UpdateAnnotation() == 1)
            {
                std::printf("S %d %d\n", page, version);
                std::fflush(stdout);
            }
        }
        book.reset(); // commits
        std::printf("C\n");
        std::fflush(stdout);
    }
}
