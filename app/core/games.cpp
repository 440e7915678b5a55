/*
 * Holds the game catalogue and the region names as function-local static lists and answers
 * searches over the games. gameMatches passes both the query and the catalogue texts through
 * normalizeSearch and then looks for a substring, so spelling variants are settled in one place.
 * The lists are built on first use and not changed afterwards, so the reference from games() stays
 * valid until static objects are destroyed at exit.
 */
#include "core/games.h"

#include <utility>

namespace velmor {

const QList<Game>& games() {
  // Entries fill Game by position: id, name, region, packages, processes, pc, aliases. A field
  // added in the middle of the struct shifts the values after it. Here the entries with pc true
  // list processes and no packages, the others the reverse.
  static const QList<Game> catalogue{
      Game{QStringLiteral("codm"), QStringLiteral("کالاف دیوتی موبایل"), QStringLiteral("mideast"),
           {QStringLiteral("com.activision.callofduty.shooter"), QStringLiteral("com.garena.game.codm")},
           {}, false,
           {QStringLiteral("call of duty"), QStringLiteral("cod"), QStringLiteral("codm"), QStringLiteral("کالاف"), QStringLiteral("کال آف"), QStringLiteral("کد موبایل")}},
      Game{QStringLiteral("pubgm"), QStringLiteral("پابجی موبایل"), QStringLiteral("mideast"),
           {QStringLiteral("com.tencent.ig"), QStringLiteral("com.pubg.krmobile"), QStringLiteral("com.vng.pubgmobile"), QStringLiteral("com.rekoo.pubgm")},
           {}, false,
           {QStringLiteral("pubg"), QStringLiteral("pubg mobile"), QStringLiteral("پابجی"), QStringLiteral("پاپجی")}},
      Game{QStringLiteral("freefire"), QStringLiteral("فری فایر"), QStringLiteral("mideast"),
           {QStringLiteral("com.dts.freefireth"), QStringLiteral("com.dts.freefiremax")},
           {}, false,
           {QStringLiteral("free fire"), QStringLiteral("freefire"), QStringLiteral("ff"), QStringLiteral("فریفایر")}},
      Game{QStringLiteral("clash"), QStringLiteral("کلش آف کلنز / کلش رویال"), QStringLiteral("turkey"),
           {QStringLiteral("com.supercell.clashofclans"), QStringLiteral("com.supercell.clashroyale"), QStringLiteral("com.supercell.brawlstars")},
           {}, false,
           {QStringLiteral("clash of clans"), QStringLiteral("clash royale"), QStringLiteral("brawl stars"), QStringLiteral("coc"), QStringLiteral("کلش"), QStringLiteral("براول استارز"), QStringLiteral("سوپرسل"), QStringLiteral("supercell")}},
      Game{QStringLiteral("efootball"), QStringLiteral("ایفوتبال"), QStringLiteral("turkey"),
           {QStringLiteral("jp.konami.pesam")},
           {}, false,
           {QStringLiteral("efootball"), QStringLiteral("pes"), QStringLiteral("پس"), QStringLiteral("فوتبال"), QStringLiteral("konami")}},
      Game{QStringLiteral("valorant"), QStringLiteral("والورانت"), QStringLiteral("mideast"),
           {},
           {QStringLiteral("VALORANT-Win64-Shipping.exe"), QStringLiteral("RiotClientServices.exe")}, true,
           {QStringLiteral("valorant"), QStringLiteral("valo"), QStringLiteral("ولورانت"), QStringLiteral("riot")}},
      Game{QStringLiteral("bf6"), QStringLiteral("بتلفیلد ۶"), QStringLiteral("turkey"),
           {},
           {QStringLiteral("bf6.exe"), QStringLiteral("EADesktop.exe")}, true,
           {QStringLiteral("battlefield"), QStringLiteral("bf6"), QStringLiteral("bf"), QStringLiteral("بتل فیلد"), QStringLiteral("بتلفیلد")}},
      Game{QStringLiteral("cs2"), QStringLiteral("کانتر استرایک ۲"), QStringLiteral("mideast"),
           {},
           {QStringLiteral("cs2.exe"), QStringLiteral("steam.exe")}, true,
           {QStringLiteral("counter strike"), QStringLiteral("cs2"), QStringLiteral("cs"), QStringLiteral("csgo"), QStringLiteral("کانتر"), QStringLiteral("سی اس")}},
  };
  return catalogue;
}

// Keys are compared exactly, so case matters: "Turkey" finds no pair and comes back unchanged.
QString regionName(const QString& key) {
  static const QList<std::pair<QString, QString>> names{
      {QStringLiteral("mideast"), QStringLiteral("خاورمیانه")},
      {QStringLiteral("turkey"), QStringLiteral("ترکیه")},
      {QStringLiteral("germany"), QStringLiteral("آلمان")},
      {QStringLiteral("saudi"), QStringLiteral("عربستان")},
      {QStringLiteral("iran"), QStringLiteral("ایران")},
  };
  for (const auto& [k, name] : names) {
    if (k == key) return name;
  }
  return key;
}

QString normalizeSearch(const QString& text) {
  const QString lower = text.toLower();
  QString out;
  // Each input unit yields at most one output unit, so this size is enough.
  out.reserve(lower.size());
  for (QChar ch : lower) {
    // Every code point that changes lies in the Basic Multilingual Plane, so the halves of a
    // surrogate pair are copied through one by one, as is any other unit.
    char16_t c = ch.unicode();
    switch (c) {
      case u'\u064A':
      // Alef maksura U+0649 is folded together with Arabic yeh U+064A, so both compare equal to
      // the Persian letter.
      case u'\u0649': c = u'\u06CC'; break;
      case u'\u0643': c = u'\u06A9'; break;
      case u' ':
      case u'\u200C':
      case u'-':
      case u'_':
      case u':':
      // This continue belongs to the for loop, not the switch: the character is skipped and the
      // append below is not reached.
      case u'/': continue;
      default:
        // Digits map by their offset from zero: U+06F6 lies 6 places after U+06F0 and becomes '6'.
        // A query typed with an ASCII 6 thus finds a name written with the Persian digit.
        if (c >= u'\u06F0' && c <= u'\u06F9') c = static_cast<char16_t>(u'0' + (c - u'\u06F0'));
        else if (c >= u'\u0660' && c <= u'\u0669') c = static_cast<char16_t>(u'0' + (c - u'\u0660'));
    }
    out.append(QChar(c));
  }
  return out;
}

bool gameMatches(const Game& game, const QString& query) {
  const QString q = normalizeSearch(query);
  // Tested after normalising, so a query of separators alone, such as " - ", also matches every
  // game.
  if (q.isEmpty()) return true;
  if (normalizeSearch(game.name).contains(q) || normalizeSearch(game.id).contains(q)) return true;
  for (const QString& alias : game.aliases) {
    // Spaces are gone on both sides, so a match may span words: "ofduty" and "of duty" both find
    // the alias "call of duty".
    if (normalizeSearch(alias).contains(q)) return true;
  }
  return false;
}

}  // namespace velmor
