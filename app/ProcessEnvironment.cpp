#include "app/ProcessEnvironment.h"

#include <QByteArray>
#include <QtGlobal>

void PrepareProcessEnvironment()
{
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    if (qEnvironmentVariableIsEmpty("OMP_THREAD_LIMIT"))
        qputenv("OMP_THREAD_LIMIT", "1");
}
