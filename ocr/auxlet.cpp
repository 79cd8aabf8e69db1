// The recognition plug-in of the reader: reads a 1-bit image file, recognises printed Chinese
// and English, and writes the text as UTF-8 to the output file. The models are loaded on the
// first call and kept until the plug-in is unloaded. Calls are serialised; any thread.
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string_view>

#include "base/ModuleEntries.h"

namespace
{
std::mutex g_lock;

struct Engine
{
    tesseract::TessBaseAPI api;
    bool ready = false;
    Engine()
    {
        // Leptonica's notes on every read ("removing opaque cmap") are of no use to the reader.
        setMsgSeverity(L_SEVERITY_WARNING);
        ready = api.Init(nullptr, "chi_sim+eng", tesseract::OEM_LSTM_ONLY) == 0;
        if (ready)
        {
            // Chinese has no spaces between words; keep those the page has and add none.
            api.SetVariable("preserve_interword_spaces", "1");
            api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
        }
    }
    ~Engine() { api.End(); }
};

Engine& TheEngine()
{
    static Engine engine;
    return engine;
}

int Recognise(const char* input, const char* output)
{
    if (!input || !output)
        return -1;
    std::lock_guard<std::mutex> hold(g_lock);
    Engine& engine = TheEngine();
    if (!engine.ready)
        return -1;
    Pix* pix = pixRead(input);
    if (!pix)
        return -1;
    engine.api.SetImage(pix);
    std::unique_ptr<char[]> text(engine.api.GetUTF8Text());
    engine.api.Clear();
    pixDestroy(&pix);
    if (!text)
        return -1;
    std::FILE* file = std::fopen(output, "wb");
    if (!file)
        return -1;
    const std::string_view view(text.get());
    const bool written = std::fwrite(view.data(), 1, view.size(), file) == view.size();
    return std::fclose(file) == 0 && written ? 0 : -1;
}
} // namespace

namespace
{
const QvxAuxletModuleV1 kTable = {QVX_AUXLET_MODULE_VERSION, sizeof(QvxAuxletModuleV1), Recognise};
} // namespace

// The plug-in's one entry: the table of its version (base/ModuleEntries.h).
extern "C" __attribute__((visibility("default"))) const QvxAuxletModuleV1* qvx_auxlet_module_v1()
{
    return &kTable;
}
