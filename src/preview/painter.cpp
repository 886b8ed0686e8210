#include "preview/painter.h"

#include <string_view>

#include "platform/platform.h"
#include "xml/xml.h"

namespace pellor::preview_detail {

SvgText& SvgText::escaped(std::string_view text) {
    // Runs of characters XML allows go through the XML escaper (quotes too,
    // so that one text serves both places); each other byte becomes U+FFFD.
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = i;
        for (;;) {
            const Utf8Character c = decode_utf8(text.substr(end));
            if (c.length == 0 || !xml_allows_character(c.code)) break;
            end += c.length;
        }
        xml_escape(text_, text.substr(i, end - i), XmlEscape::ATTRIBUTE);
        if (end == text.size()) break;
        text_ += "\xEF\xBF\xBD";
        i = end + 1;
    }
    if (text_.size() >= BLOCK) flush();
    return *this;
}

}  // namespace pellor::preview_detail
