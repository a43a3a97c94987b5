#include "platform/files/xml_part.h"

#include "platform/files/containers.h"
#include "platform/files/refusals.h"

namespace pavex::files {
namespace {

// Far beyond what office programs write. Qt's parser keeps every open element in memory, and compares every
// attribute of an element with every other.
constexpr int max_depth = 32;
constexpr int max_attributes = 256;

/// Judges by the equals signs from one tag to the next; a line drawn of them in a cell counts as one.
bool has_too_many_attributes(const QByteArray& xml) {
    int attributes = 0;
    char previous = 0;
    for (const char c : xml) {
        if (c == '<') attributes = 0;
        if (c == '=' && previous != '=' && ++attributes > max_attributes) return true;
        previous = c;
    }
    return false;
}

}  // namespace

XmlPart::XmlPart(const QByteArray& file, const QString& path) {
    const auto xml = zip_entry(file, path);
    // A document type could define entities that expand without bounds; no workbook has one.
    if (!xml || xml->contains("<!DOCTYPE") || has_too_many_attributes(*xml)) refuse(Refusal::Damaged);
    content_.setData(*xml);
    content_.open(QIODevice::ReadOnly);
    reader_.setDevice(&content_);
    enter_child();
}

bool XmlPart::enter_child() {
    for (;;) {
        const auto token = next_token();
        if (token == QXmlStreamReader::StartElement) return true;
        if (token == QXmlStreamReader::EndElement) return false;
    }
}

bool XmlPart::enter_child(QStringView name) {
    while (enter_child()) {
        if (is(name)) return true;
        leave();
    }
    return false;
}

void XmlPart::leave() {
    for (const int inside = depth_; depth_ >= inside;) next_token();
}

QString XmlPart::take_text() {
    QString text;
    for (const int inside = depth_; depth_ >= inside;) {
        if (next_token() == QXmlStreamReader::Characters) text += reader_.text();
    }
    return text;
}

QString XmlPart::attribute(QStringView name) const {
    const QXmlStreamAttributes attributes = reader_.attributes();
    for (const QXmlStreamAttribute& attribute : attributes) {
        if (attribute.name() == name) return attribute.value().toString();
    }
    return {};
}

QXmlStreamReader::TokenType XmlPart::next_token() {
    const auto token = reader_.readNext();
    if (token == QXmlStreamReader::StartElement) ++depth_;
    if (token == QXmlStreamReader::EndElement) --depth_;
    if (token == QXmlStreamReader::Invalid || token == QXmlStreamReader::DTD || depth_ > max_depth) {
        refuse(Refusal::Damaged);
    }
    return token;
}

}  // namespace pavex::files
