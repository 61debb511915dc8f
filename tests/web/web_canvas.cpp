// The canvas's pixels, carried back from the page in as few bytes as it can.
#include "web_canvas.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <vector>
#include <zlib.h>

#include "read_canvas_js.h"

const char *const PAGE_WORDS = R"((() => {
    const said = id => { const e = document.getElementById(id); return e ? e.textContent.trim() : ''; };
    const number = id => /^[0-9]+$/.test(said(id)) ? Number(said(id)) : -1;
    const status = document.getElementById('play-status');
    return [!status || status.hidden ? null : [number('play-level'), number('play-moves'), number('play-allowed')],
            said('play-message'), said('play-count')];
})())";

namespace {

// The canvas's RGBA bytes. WebDriver carries a script's answer at some
// 2 MB a second, so the page sends only the rows that changed since the
// last read of the same rectangle (when both sides still hold that read,
// told by its number), deflated and in base64. The bytes themselves come
// back unchanged. The page's words come with them, read at the same
// instant: no frame of the game can come between the two. The script is
// read_canvas.js, which reads them where it names PAGE_WORDS.
const std::string &read_canvas_script()
{
    static const std::string script = [] {
        std::string text = READ_CANVAS_JS;
        const std::string marker = "PAGE_WORDS";
        return text.replace(text.find(marker), marker.size(), PAGE_WORDS);
    }();
    return script;
}

// The last read of each rectangle, as the page holds it too.
struct canvas_read {
    int number = 0;
    std::vector<unsigned char> rgba;
};

std::vector<unsigned char> from_base64(const std::string &text)
{
    static const std::string DIGITS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned char> bytes;
    bytes.reserve(text.size() / 4 * 3);
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        size_t digit = DIGITS.find(c);
        if (digit == std::string::npos)
            continue;  // the padding
        bits = bits << 6 | (unsigned)digit;
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back((unsigned char)(bits >> count & 255));
        }
    }
    return bytes;
}

// Raw deflate (no header), as CompressionStream('deflate-raw') writes it,
// into exactly `size` bytes; false when it does not fill them.
bool inflate_into(const std::vector<unsigned char> &packed, std::vector<unsigned char> &bytes, size_t size)
{
    bytes.assign(size, 0);
    if (size == 0)
        return true;
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    stream.next_in = const_cast<unsigned char *>(packed.data());
    stream.avail_in = (uInt)packed.size();
    stream.next_out = bytes.data();
    stream.avail_out = (uInt)size;
    int status = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    return status == Z_STREAM_END && stream.avail_out == 0;
}

}  // namespace

screen_shot canvas_and_words(web_browser &browser, int left, int top, int width, int height, json &words)
{
    static std::map<std::string, canvas_read> reads;
    canvas_read &last = reads[std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(width) + " " +
                              std::to_string(height)];
    json read = browser.execute_async(read_canvas_script(), {left, top, width, height, last.number});
    words = read.is_null() ? json() : read[5];
    if (read.is_null())
        return screen_shot(SCREEN_WIDTH, SCREEN_HEIGHT, 0, 0, 0, 0, nullptr);
    const json &rows = read[3];
    const size_t row_bytes = (size_t)width * 4;
    std::vector<unsigned char> changed;
    if (!inflate_into(from_base64(read[4].get<std::string>()), changed, rows.size() * row_bytes))
        throw std::runtime_error("the canvas's pixels did not come back whole");
    last.rgba.resize(row_bytes * height);
    for (size_t n = 0; n < rows.size(); n++)
        std::copy_n(changed.begin() + n * row_bytes, row_bytes, last.rgba.begin() + rows[n].get<size_t>() * row_bytes);
    last.number = read[2];
    return screen_shot(read[0], read[1], left, top, width, height, last.rgba.data());
}

screen_shot canvas_shot(web_browser &browser, int left, int top, int width, int height)
{
    json words;
    return canvas_and_words(browser, left, top, width, height, words);
}

screen_shot status_lines(web_browser &browser)
{
    return canvas_shot(browser, 0, STATUS_LINE_1_Y, SCREEN_WIDTH, STATUS_LINE_2_Y + 8 - STATUS_LINE_1_Y);
}
