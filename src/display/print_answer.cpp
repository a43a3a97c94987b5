/*
 * Turns a print request into one line of text and back, with a mark's place in parity_marks
 * standing for the enum value in both directions.
 */
#include "display/print_answer.h"

#include <QRegularExpression>

namespace pavex {
namespace {

const QString all = QStringLiteral("全");

/// In the order of Parity.
const QString parity_marks = QStringLiteral("全奇偶");

}  // namespace

QString print_answer(const PrintRequest& request) {
    // An empty page list goes out as {全}, which parsing turns back into an empty list.
    return QString("(%1)[%2]{%3}")
        .arg(request.copies)
        .arg(parity_marks[static_cast<int>(request.parity)])
        .arg(request.page_list.isEmpty() ? all : request.page_list);
}

std::optional<PrintRequest> parse_print_answer(const QString& answer) {
    static const QRegularExpression pieces(R"(^\((\d+)\)\[([全奇偶])\]\{(.+)\}$)");
    const QRegularExpressionMatch match = pieces.match(answer);
    if (!match.hasMatch()) return std::nullopt;
    return PrintRequest{.copies = match.captured(1).toInt(),
                        .parity = static_cast<Parity>(parity_marks.indexOf(match.captured(2))),
                        .page_list = match.captured(3) == all ? QString() : match.captured(3)};
}

bool page_list_check(const QString& list) {
    // The whole text must match: "3-1" passes, while "1,,3", "5-" and an empty text fail.
    static const QRegularExpression numbers_and_separators(QRegularExpression::anchoredPattern("[0-9]+([,-][0-9]+)*"));
    return numbers_and_separators.match(list).hasMatch();
}

}  // namespace pavex
