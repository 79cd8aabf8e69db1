#pragma once
// placeholder, replaced by the bookmark store
#include <QByteArray>
class CBookMarkStore
{
public:
    CBookMarkStore() = default;
    explicit CBookMarkStore(const QByteArray& xml);
    int SaveToBuffer(QByteArray& out) const;
};
