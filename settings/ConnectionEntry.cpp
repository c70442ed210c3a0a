#include "settings/ConnectionEntry.h"

#include "support/Result.h"
#include "support/Tokenizer.h"

namespace {

EntryResult Refused(EntryResult::Code code, ConnectionEntry::Field field)
{
    EntryResult result;
    result.code = code;
    result.field = field;
    return result;
}

}  // namespace

EntryResult CheckConnectionEntry(const ConnectionEntry& entry)
{
    std::string values[ConnectionEntry::fieldCount];
    for (int i = 0; i < ConnectionEntry::fieldCount; ++i) {
        const auto field = static_cast<ConnectionEntry::Field>(i);
        if (!entry.texts[i])
            return Refused(EntryResult::notGbk, field);
        values[i] = TrimText(*entry.texts[i]);
        if (values[i].find('\0') != std::string::npos)
            return Refused(EntryResult::hasNul, field);
        if (values[i].size() > kMaxSettingBytes)
            return Refused(EntryResult::tooLong, field);
    }
    if (values[ConnectionEntry::confirmation] != values[ConnectionEntry::password])
        return Refused(EntryResult::passwordsDiffer, ConnectionEntry::password);

    EntryResult result;
    result.settings = {values[ConnectionEntry::server], values[ConnectionEntry::database],
                       values[ConnectionEntry::user], values[ConnectionEntry::password]};
    const std::vector<ConnectAttribute> attributes = ServerValueAttributes(result.settings);
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        if (std::optional<std::string> words = UncarriedValueText(attributes[i], ServerDriver())) {
            EntryResult refused = Refused(EntryResult::notCarried, static_cast<ConnectionEntry::Field>(i));
            refused.refusal = std::move(*words);
            return refused;
        }
    }
    return result;
}

EntryResult SaveConnectionEntry(const ConnectionEntry& entry, const CInstallation& installation)
{
    EntryResult result = CheckConnectionEntry(entry);
    if (result.code != EntryResult::ok)
        return result;
    if (installation.RunHoldsLock()) {
        result.code = EntryResult::runBusy;
        result.failure = {SettingsWriteFailure::runBusy, installation.Dir(), installation.CfgPath(), {}, 0};
    } else if (WriteSettings(installation.CfgPath(), result.settings, &result.failure) != kResultOk) {
        result.code =
            result.failure.reason == SettingsWriteFailure::runBusy ? EntryResult::runBusy : EntryResult::notSaved;
    }
    return result;
}
