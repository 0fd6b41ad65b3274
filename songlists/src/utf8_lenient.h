#pragma once

#include <QByteArrayView>
#include <QString>

// UTF-8 to wide text where each malformed sequence (the longest start of a
// valid sequence, or one byte that starts none) becomes one U+FFFD and
// nothing else is lost. Overlong forms, surrogates and code points above
// U+10FFFF are malformed.
QString DecodeUtf8Lenient(QByteArrayView bytes);
