#pragma once
// The page's word on a save, sigSaveResult(setting, failure, warning), said one way by every
// setter: failure is why the change was not stored ("" when it was); warning is what the
// page must know of a change that was stored and is in force (a sync that failed), "" when
// there is nothing. stored and said are what storeThenPutInForce returned and gave.
#include <QString>

template<typename Setter>
void tellSaveResult(Setter *setter, const QString &setting, bool stored, const QString &said)
{
    emit setter->sigSaveResult(setting, stored ? QString() : said, stored ? said : QString());
}
