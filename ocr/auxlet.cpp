// The recognition plug-in of the reader: reads a 1-bit image file, recognises printed Chinese
// and English, and writes the text as UTF-8 to the output file. The models are loaded on the
// first call and kept until the plug-in is unloaded. Calls are serialised; any thread.
//
// Entry recognise(input, output) in the module table: 0 when the text was written, -1 on
// failure. Called with both paths null it only loads the models: 0 when they are there,
// kNoLanguageData when the language data (chi_sim, eng) is not installed.
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/ModuleEntries.h"

namespace
{
constexpr int kNoLanguageData = -2;
// A line read as Latin letters only, or with less mean confidence than this, is read again with
// the Chinese model alone and the more confident reading kept: with both models a Chinese line
// (under an English one above all) is often taken for Latin letters, with good confidence.
constexpr int kRetryBelow = 75;

bool AllAscii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
// Around each line found, so that none of its strokes is cut.
constexpr int kLinePad = 2;

std::mutex g_lock;

bool Init(tesseract::TessBaseAPI& api, const char* languages)
{
    if (api.Init(nullptr, languages, tesseract::OEM_LSTM_ONLY) != 0)
        return false;
    // Chinese has no spaces between words; keep those the page has and add none.
    api.SetVariable("preserve_interword_spaces", "1");
    // The line finder's notes ("Detected 23 diacritics") are of no use in the reader's terminal.
    api.SetVariable("debug_file", "/dev/null");
    return true;
}

struct Engine
{
    tesseract::TessBaseAPI api;
    std::unique_ptr<tesseract::TessBaseAPI> chinese; // loaded at the first line that needs it
    bool ready = false;
    bool chineseTried = false;
    Engine()
    {
        // Leptonica's notes on every read ("removing opaque cmap") are of no use to the reader.
        setMsgSeverity(L_SEVERITY_WARNING);
        ready = Init(api, "chi_sim+eng");
    }
    ~Engine()
    {
        if (chinese)
            chinese->End();
        api.End();
    }
    tesseract::TessBaseAPI* Chinese()
    {
        if (!chineseTried)
        {
            chineseTried = true;
            auto model = std::make_unique<tesseract::TessBaseAPI>();
            if (Init(*model, "chi_sim"))
                chinese = std::move(model);
        }
        return chinese.get();
    }
};

Engine& TheEngine()
{
    static Engine engine;
    return engine;
}

// One line cut out of the page with a white margin of half its height: the line recogniser
// reads badly without room around the strokes, and the neighbouring lines stay out of it.
Pix* LineImage(Pix* page, int x, int y, int w, int h)
{
    const int left = std::max(0, x - kLinePad), top = std::max(0, y - kLinePad);
    Box* box = boxCreate(left, top, w + 2 * kLinePad, h + 2 * kLinePad);
    Pix* clip = box ? pixClipRectangle(page, box, nullptr) : nullptr;
    boxDestroy(&box);
    if (!clip)
        return nullptr;
    // 0 is white in a 1-bit image.
    Pix* line = pixAddBorder(clip, std::max(8, h / 2), 0);
    pixDestroy(&clip);
    return line;
}

std::string ReadLine(tesseract::TessBaseAPI& api, Pix* line, int& confidence)
{
    api.SetImage(line);
    api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    std::unique_ptr<char[]> text(api.GetUTF8Text());
    confidence = api.MeanTextConf();
    api.Clear();
    return text ? std::string(text.get()) : std::string();
}

// The lines of the page (a single column: a region cut from a page), each read on its own, so
// that each line's script is judged from that line alone.
bool ReadLines(Engine& engine, Pix* pix, std::string& text)
{
    tesseract::TessBaseAPI& api = engine.api;
    api.SetImage(pix);
    api.SetPageSegMode(tesseract::PSM_SINGLE_COLUMN);
    Boxa* lines = api.GetComponentImages(tesseract::RIL_TEXTLINE, true, nullptr, nullptr);
    const int count = lines ? boxaGetCount(lines) : 0;
    if (count == 0)
    {
        // No line found: the region read as one block.
        boxaDestroy(&lines);
        api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
        std::unique_ptr<char[]> all(api.GetUTF8Text());
        api.Clear();
        if (!all)
            return false;
        text = all.get();
        return true;
    }
    api.Clear();
    for (int i = 0; i < count; ++i)
    {
        l_int32 x = 0, y = 0, w = 0, h = 0;
        boxaGetBoxGeometry(lines, i, &x, &y, &w, &h);
        Pix* image = LineImage(pix, x, y, w, h);
        if (!image)
            continue;
        int confidence = 0;
        std::string line = ReadLine(api, image, confidence);
        if (confidence < kRetryBelow || AllAscii(line))
        {
            if (tesseract::TessBaseAPI* chinese = engine.Chinese())
            {
                int chineseConfidence = 0;
                std::string other = ReadLine(*chinese, image, chineseConfidence);
                if (chineseConfidence > confidence)
                    line = std::move(other);
            }
        }
        pixDestroy(&image);
        text += line;
        if (!line.empty() && line.back() != '\n')
            text += '\n';
    }
    boxaDestroy(&lines);
    return true;
}

int Recognise(const char* input, const char* output)
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (!input && !output)
        return TheEngine().ready ? 0 : kNoLanguageData;
    if (!input || !output)
        return -1;
    Engine& engine = TheEngine();
    if (!engine.ready)
        return kNoLanguageData;
    Pix* pix = pixRead(input);
    if (!pix)
        return -1;
    std::string text;
    const bool read = ReadLines(engine, pix, text);
    engine.api.Clear();
    pixDestroy(&pix);
    if (!read)
        return -1;
    std::FILE* file = std::fopen(output, "wb");
    if (!file)
        return -1;
    const std::string_view view(text);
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
