/*
 * Validates an object name in a fixed order: conversion to Windows-1251 first, then each byte,
 * then the length. A name that has both a bad character and too many bytes is therefore refused
 * for the character.
 */
#include "ObjectName.h"

#include "model/Cp1251.h"
#include "model/Settings.h"

namespace lavron3 {

QString BadObjectNameCharText()
{
    return QStringLiteral("Недопустимый символ в имени объекта");
}

QString LongObjectNameText()
{
    return QStringLiteral("Слишком длинное имя объекта: не более %1 символов").arg(kMaxObjectNameBytes);
}

CheckedObjectName CheckObjectName(const QString &name)
{
    std::optional<QByteArray> bytes = ToCp1251(name);
    if (!bytes)
        return {std::nullopt, BadObjectNameCharText()};
    // Each byte is widened as unsigned, so the ASCII forbidden characters match only themselves
    // and Cyrillic bytes above 0x7F pass.
    for (char c : *bytes)
        if (c == '\r' || c == '\n' || c == '\0' || IsForbiddenNameChar(char16_t(std::uint8_t(c))))
            return {std::nullopt, BadObjectNameCharText()};
    // One byte a character, so this byte count is the character count.
    if (bytes->size() > kMaxObjectNameBytes)
        return {std::nullopt, LongObjectNameText()};
    return {std::move(bytes), QString()};
}

} // namespace lavron3
