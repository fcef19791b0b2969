/*
 * Converts Text to and from GBK archive bytes.
 */
#include "platform/text.h"

#include "platform/gbk.h"

std::string Text::ToArchive() const {
    if (hasRaw_) return raw_;
    return gbk::FromUtf8(utf8_);
}

Text Text::FromArchive(std::string bytes) {
    Text t;
    gbk::ToUtf8(bytes, t.utf8_);
    // Moved only after ToUtf8 has read bytes.
    t.raw_ = std::move(bytes);
    t.hasRaw_ = true;
    return t;
}
