#pragma once

#include <QString>

namespace pavex {

/// A value as it stands in a connect string: in braces, its own closing braces doubled, so that nothing in it can
/// end the value or begin another key.
QString quote_connect_value(QString value);

/// The value of a key in a connect string of "key=value;" pairs; empty if the key is missing.
QString connect_value(const QString& connect_string, const QString& key);

}  // namespace pavex
