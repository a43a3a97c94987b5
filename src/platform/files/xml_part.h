#pragma once

#include <QBuffer>
#include <QXmlStreamReader>

namespace pavex::files {

/// One XML part of an .xlsx file, walked from element to element. It starts inside the root element. Names are
/// compared without their namespace, which differs between office programs. XML that is not well-formed is refused.
class XmlPart {
public:
    XmlPart(const QByteArray& file, const QString& path);

    /// Enters the next child of the current element. If there is none, leaves the current element and answers false.
    bool enter_child();
    /// The same, passing over children of other names.
    bool enter_child(QStringView name);
    /// Leaves the current element, passing over the rest of it.
    void leave();
    /// Leaves the current element and answers the text in it.
    QString take_text();

    /// Of the element just entered.
    bool is(QStringView name) const { return reader_.name() == name; }
    /// Of the element just entered; empty if it has no such attribute.
    QString attribute(QStringView name) const;

private:
    QXmlStreamReader::TokenType next_token();

    QBuffer content_;
    QXmlStreamReader reader_;
    int depth_ = 0;
};

}  // namespace pavex::files
