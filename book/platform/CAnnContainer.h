#pragma once
// placeholder, replaced by the annotation container
#include <QByteArray>
#include <memory>
class CAnnContainer
{
public:
    static std::unique_ptr<CAnnContainer> LoadFromMemory(const QByteArray& data);
    bool SaveToBuffer(QByteArray& out) const;
    int Count() const;
};
