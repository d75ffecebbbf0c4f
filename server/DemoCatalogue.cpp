#include "server/DemoCatalogue.h"

#include <array>
#include <string>
#include <vector>

#include "server/AccountStore.h"
#include "server/Schema.h"
#include "server/WatchDesign.h"

namespace catalogue {
namespace {

constexpr int kWatchCount = 128;
constexpr int kDesignCount = 120; // watches past this share the model of an earlier one

struct Named {
    const char* name;
    Rgb rgb;
};

constexpr std::array kCategories = {"Dress",    "Diver",   "Chronograph", "Pilot",      "Field",
                                    "Everyday", "Vintage", "Sport",       "Minimalist", "Luxury"};
enum Category { kDress = 1, kDiver, kChronograph, kPilot, kField, kEveryday, kVintage, kSport, kMinimalist, kLuxury };

struct ShopSeed {
    const char* name;
    const char* site;
};
constexpr std::array kShops = {
    ShopSeed{"Velmoro Flagship", "https://flagship.velmoro.example"},
    ShopSeed{"The Watch Gallery", "https://watchgallery.example"},
    ShopSeed{"Harbour Timepieces", "https://harbour-timepieces.example"},
    ShopSeed{"Meridian Jewellers", "https://meridian-jewellers.example"},
    ShopSeed{"Old Town Horology", "https://oldtown-horology.example"},
    ShopSeed{"Northside Watch Co.", "https://northside-watch.example"},
    ShopSeed{"Atelier Seconde", "https://atelier-seconde.example"},
    ShopSeed{"Crown & Dial", "https://crown-and-dial.example"},
};

constexpr std::array kBrands = {"Aurelion", "Kestrel & Vane", "Nordvik",     "Halden", "Marivaux",
                                "Tessaro",  "Oberlin",        "Sable Works", "Veyra",  "Castellan",
                                "Lumen",    "Brightwater",    "Ardent",      "Solenne"};

constexpr std::array kLines = {"Fjord",   "Meridian", "Atlas",   "Corsair", "Solstice", "Vantage", "Harbour",
                               "Aviator", "Tundra",   "Regent",  "Orbit",   "Cascade",  "Ember",   "Sentinel",
                               "Voyager", "Lumière",  "Monarch", "Drift",   "Summit",   "Nocturne"};

constexpr std::array kCases = {Named{"stainless steel", {198, 201, 206}}, Named{"yellow gold", {212, 175, 95}},
                               Named{"rose gold", {206, 150, 122}}, Named{"titanium", {150, 153, 158}},
                               Named{"black ceramic", {38, 38, 42}}};
enum CaseMaterial { kSteel, kGold, kRoseGold, kTitanium, kCeramic };

constexpr std::array kDials = {Named{"midnight blue", {24, 38, 82}}, Named{"black", {20, 20, 23}},
                               Named{"white", {240, 238, 232}},      Named{"silver", {200, 202, 206}},
                               Named{"forest green", {30, 72, 52}},  Named{"champagne", {222, 202, 160}},
                               Named{"salmon", {232, 162, 132}},     Named{"slate grey", {80, 86, 95}},
                               Named{"burgundy", {92, 26, 36}},      Named{"teal", {22, 92, 102}}};
enum Dial { kBlue, kBlack, kWhite, kSilver, kGreen, kChampagne, kSalmon, kSlate, kBurgundy, kTeal };

constexpr std::array kLeathers = {Named{"brown leather", {112, 70, 40}}, Named{"black leather", {30, 28, 26}},
                                  Named{"tan leather", {172, 122, 72}}, Named{"navy leather", {34, 42, 72}}};
constexpr std::array kRubbers = {Named{"black rubber", {28, 29, 31}}, Named{"navy rubber", {30, 42, 74}},
                                 Named{"orange rubber", {222, 104, 32}}, Named{"olive canvas", {86, 92, 56}}};

// splitmix64: small, fast and the same everywhere.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
    bool Chance(int percent) { return Below(100) < percent; }
    template <class T, std::size_t N>
    const T& Pick(const std::array<T, N>& items)
    {
        return items[static_cast<std::size_t>(Below(static_cast<int>(N)))];
    }

private:
    std::uint64_t state_;
};

std::string Price(int euros)
{
    std::string digits = std::to_string(euros);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return "€" + out;
}

std::string Slug(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out += c;
        } else if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
        } else if (!out.empty() && out.back() != '-') {
            out += '-';
        }
    }
    while (!out.empty() && out.back() == '-')
        out.pop_back();
    return out;
}

float Luminance(Rgb c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

struct WatchSeed {
    int id = 0;
    int design = 0;
    int brand = 0;
    int shop = 0;
    std::vector<int> categories;
    std::string name;
    std::string description;
    std::string price;
    int diameter = 0;
    std::string buy_url;
    std::vector<std::array<std::string, 3>> options; // name, link, value
};

struct DesignSeed {
    WatchDesign design;
    int category = kEveryday;
    int case_material = kSteel;
    int dial = kBlack;
    std::string strap_name;
    std::string movement;
    int water_m = 50;
    int base_price = 300;
};

DesignSeed MakeDesign(Random& rnd, int id)
{
    DesignSeed s;
    s.category = 1 + rnd.Below(static_cast<int>(kCategories.size()));
    WatchDesign& d = s.design;
    d.id = id;
    d.case_mm = 38 + rnd.Below(5);
    s.case_material = rnd.Chance(60) ? kSteel : rnd.Below(static_cast<int>(kCases.size()));
    s.dial = rnd.Below(static_cast<int>(kDials.size()));
    d.shape = rnd.Chance(15) ? CaseShape::Square : CaseShape::Round;
    d.strap = rnd.Chance(45) ? StrapKind::Leather : rnd.Chance(50) ? StrapKind::Bracelet : StrapKind::Rubber;
    s.movement = rnd.Chance(60) ? "Automatic" : rnd.Chance(50) ? "Quartz" : "Manual winding";
    s.water_m = rnd.Chance(50) ? 50 : 100;
    s.base_price = 180 + rnd.Below(900);
    switch (s.category) {
    case kDress:
        d.case_mm = 36 + rnd.Below(4);
        d.strap = StrapKind::Leather;
        s.dial = rnd.Chance(50) ? kWhite : kSilver;
        s.water_m = 30;
        break;
    case kDiver:
        d.bezel = true;
        d.shape = CaseShape::Round;
        d.case_mm = 40 + rnd.Below(5);
        d.strap = rnd.Chance(50) ? StrapKind::Rubber : StrapKind::Bracelet;
        s.dial = rnd.Chance(50) ? kBlack : rnd.Chance(50) ? kBlue : kTeal;
        s.water_m = rnd.Chance(50) ? 200 : 300;
        s.movement = "Automatic";
        break;
    case kPilot:
        d.case_mm = 42 + rnd.Below(3);
        s.dial = kBlack;
        d.strap = StrapKind::Leather;
        d.shape = CaseShape::Round;
        break;
    case kField:
        d.case_mm = 38 + rnd.Below(3);
        s.dial = rnd.Chance(50) ? kGreen : kBlack;
        d.strap = StrapKind::Rubber; // canvas, drawn like rubber
        break;
    case kVintage:
        s.dial = rnd.Chance(50) ? kChampagne : kSalmon;
        d.strap = StrapKind::Leather;
        break;
    case kSport:
        d.case_mm = 41 + rnd.Below(4);
        d.bezel = rnd.Chance(50);
        d.strap = StrapKind::Rubber;
        break;
    case kMinimalist:
        s.dial = rnd.Chance(50) ? kWhite : kSlate;
        d.strap = rnd.Chance(50) ? StrapKind::Leather : StrapKind::Bracelet;
        s.movement = "Quartz";
        break;
    case kLuxury:
        s.case_material = rnd.Chance(50) ? kGold : kRoseGold;
        s.base_price = 2400 + rnd.Below(9000);
        break;
    default: break;
    }
    if (s.case_material == kGold || s.case_material == kRoseGold)
        s.base_price += 1500;
    if (s.movement == "Automatic")
        s.base_price += 250;
    d.case_color = kCases[static_cast<std::size_t>(s.case_material)].rgb;
    d.case_metallic = s.case_material != kCeramic;
    d.dial_color = kDials[static_cast<std::size_t>(s.dial)].rgb;
    const bool light_dial = Luminance(d.dial_color) > 140;
    if (s.case_material == kGold || s.case_material == kRoseGold) {
        d.hand_color = light_dial ? Rgb{150, 110, 40} : d.case_color;
    } else {
        d.hand_color = light_dial ? Rgb{34, 36, 42} : Rgb{236, 236, 232};
    }
    d.accent_color = rnd.Chance(50) ? Rgb{206, 44, 40} : rnd.Chance(50) ? Rgb{232, 128, 36} : d.hand_color;
    if (d.strap == StrapKind::Leather) {
        const Named& leather = rnd.Pick(kLeathers);
        d.strap_color = leather.rgb;
        s.strap_name = leather.name;
    } else if (d.strap == StrapKind::Rubber) {
        const Named& rubber = s.category == kField ? kRubbers[3] : rnd.Pick(kRubbers);
        d.strap_color = rubber.rgb;
        s.strap_name = rubber.name;
    } else {
        d.strap_color = d.case_color;
        s.strap_name = std::string(kCases[static_cast<std::size_t>(s.case_material)].name) + " bracelet";
    }
    return s;
}

std::string Lowered(std::string_view s)
{
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

void InsertDesign(Connection& db, const WatchDesign& d)
{
    Statement s = db.Prepare(
        "INSERT INTO designs (id, shape, case_mm, case_color, case_metallic, dial_color, hand_color, "
        "accent_color, strap_color, strap_kind, bezel) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    s.Bind(1, d.id)
        .Bind(2, static_cast<int>(d.shape))
        .Bind(3, d.case_mm)
        .Bind(4, d.case_color.ToInt())
        .Bind(5, d.case_metallic ? 1 : 0)
        .Bind(6, d.dial_color.ToInt())
        .Bind(7, d.hand_color.ToInt())
        .Bind(8, d.accent_color.ToInt())
        .Bind(9, d.strap_color.ToInt())
        .Bind(10, static_cast<int>(d.strap))
        .Bind(11, d.bezel ? 1 : 0);
    s.Run();
}

} // namespace

bool DemoCatalogue::SeedIfEmpty(Connection& db, std::string_view demo_password_hash, std::int64_t now_ms)
{
    auto seeded = [&] {
        Statement s = db.Prepare("SELECT 1 FROM meta WHERE key = 'seeded'");
        return s.Step();
    };
    if (seeded())
        return false;
    Transaction transaction(db);
    // Instances of a cluster starting together: one seeds, the others find it done.
    Schema::TakeSetupTurn(db);
    if (seeded())
        return false;

    for (std::size_t i = 0; i < kCategories.size(); ++i) {
        Statement s = db.Prepare("INSERT INTO categories (id, name) VALUES (?1, ?2)");
        s.Bind(1, static_cast<std::int64_t>(i + 1)).Bind(2, kCategories[i]);
        s.Run();
    }
    for (std::size_t i = 0; i < kShops.size(); ++i) {
        Statement s = db.Prepare("INSERT INTO shops (id, name, site) VALUES (?1, ?2, ?3)");
        s.Bind(1, static_cast<std::int64_t>(i + 1)).Bind(2, kShops[i].name).Bind(3, kShops[i].site);
        s.Run();
    }
    for (std::size_t i = 0; i < kBrands.size(); ++i) {
        Statement s = db.Prepare("INSERT INTO brands (id, name) VALUES (?1, ?2)");
        s.Bind(1, static_cast<std::int64_t>(i + 1)).Bind(2, kBrands[i]);
        s.Run();
    }

    Random rnd(20240611);
    std::vector<DesignSeed> designs;
    for (int id = 1; id <= kDesignCount; ++id) {
        designs.push_back(MakeDesign(rnd, id));
        InsertDesign(db, designs.back().design);
    }

    std::vector<int> brand_of_design(kDesignCount + 1);
    for (int id = 1; id <= kWatchCount; ++id) {
        const bool shares = id > kDesignCount;
        // A shared model is sold again, by the same brand, as a special edition.
        const int design_id = shares ? 1 + ((id - kDesignCount) * 13) % kDesignCount : id;
        const DesignSeed& ds = designs[static_cast<std::size_t>(design_id - 1)];
        const WatchDesign& d = ds.design;
        WatchSeed w;
        w.id = id;
        w.design = design_id;
        w.brand = shares ? brand_of_design[static_cast<std::size_t>(design_id)]
                         : 1 + rnd.Below(static_cast<int>(kBrands.size()));
        if (!shares)
            brand_of_design[static_cast<std::size_t>(design_id)] = w.brand;
        w.shop = 1 + rnd.Below(static_cast<int>(kShops.size()));
        w.categories.push_back(ds.category);
        int second = kEveryday;
        if (d.bezel && ds.category != kDiver)
            second = kDiver;
        else if (ds.category == kDiver)
            second = kSport;
        else if (ds.case_material == kGold || ds.case_material == kRoseGold)
            second = ds.category == kLuxury ? kDress : kLuxury;
        else if (d.shape == CaseShape::Square)
            second = kVintage;
        else if (rnd.Chance(35))
            second = kChronograph;
        else if (rnd.Chance(30))
            second = kMinimalist;
        if (second != ds.category && (ds.category != kEveryday || rnd.Chance(50)))
            w.categories.push_back(second);

        const std::string brand = kBrands[static_cast<std::size_t>(w.brand - 1)];
        const std::string line = kLines[static_cast<std::size_t>((id * 7 + w.brand) % static_cast<int>(kLines.size()))];
        w.name = brand + " " + line + " " + std::to_string(d.case_mm) + (shares ? " Special Edition" : "");
        const std::string material = kCases[static_cast<std::size_t>(ds.case_material)].name;
        const std::string dial = kDials[static_cast<std::size_t>(ds.dial)].name;
        w.description = "A " + std::to_string(d.case_mm) + " mm " +
            Lowered(kCategories[static_cast<std::size_t>(ds.category - 1)]) + " watch in " + material + " with a " +
            dial + " dial" + (d.bezel ? ", a turning bezel" : "") + " and a " + ds.strap_name + " strap. " +
            (ds.movement == "Quartz" ? "Its quartz movement keeps time to a few seconds a month."
                                     : "Its " + Lowered(ds.movement) + " movement beats at 28,800 vibrations an hour.");
        int euros = ds.base_price + (shares ? 150 : 0);
        euros = euros >= 1000 ? (euros / 50) * 50 : (euros / 10) * 10 + 9;
        w.price = Price(euros);
        w.diameter = d.case_mm;
        const ShopSeed& shop = kShops[static_cast<std::size_t>(w.shop - 1)];
        // A few watches are sold out everywhere: no shop page to send the shopper to.
        if (id % 19 != 0)
            w.buy_url = std::string(shop.site) + "/watches/" + std::to_string(id) + "-" + Slug(w.name);

        w.options.push_back({"Movement", "", ds.movement});
        w.options.push_back({"Case", "", std::to_string(d.case_mm) + " mm " + material});
        w.options.push_back({"Water resistance", "", std::to_string(ds.water_m) + " m"});
        std::string strap_label = ds.strap_name;
        strap_label[0] = static_cast<char>(strap_label[0] - 'a' + 'A');
        w.options.push_back({"Strap", "", strap_label});
        w.options.push_back({"Crystal", "", rnd.Chance(80) ? "Sapphire" : "Mineral glass"});
        w.options.push_back({"Warranty", std::string(shop.site) + "/warranty", rnd.Chance(50) ? "2 years" : "5 years"});
        // Lines the watch page leaves out: a label without a value, a value without a label.
        if (id % 11 == 0)
            w.options.push_back({"Limited edition", "", ""});
        if (id % 13 == 0)
            w.options.push_back({"", "", "Ships within 2 days"});

        Statement s = db.Prepare(
            "INSERT INTO watches (id, name, description, design_id, price, diameter, buy_url, brand_id, shop_id) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
        s.Bind(1, w.id)
            .Bind(2, w.name)
            .Bind(3, w.description)
            .Bind(4, w.design)
            .Bind(5, w.price)
            .Bind(6, w.diameter)
            .Bind(7, w.buy_url)
            .Bind(8, w.brand)
            .Bind(9, w.shop);
        s.Run();
        for (int category : w.categories) {
            Statement c = db.Prepare(
                "INSERT INTO watch_categories (watch_id, category_id) VALUES (?1, ?2) ON CONFLICT DO NOTHING");
            c.Bind(1, w.id).Bind(2, category);
            c.Run();
        }
        for (std::size_t i = 0; i < w.options.size(); ++i) {
            Statement o =
                db.Prepare("INSERT INTO options (watch_id, position, name, link, value) VALUES (?1, ?2, ?3, ?4, ?5)");
            o.Bind(1, w.id)
                .Bind(2, static_cast<std::int64_t>(i))
                .Bind(3, w.options[i][0])
                .Bind(4, w.options[i][1])
                .Bind(5, w.options[i][2]);
            o.Run();
        }
    }

    struct RecommendationSeed {
        const char* name;
        int relation_id;
        RelationType type;
    };
    const RecommendationSeed feed[] = {
        {"New this season", 7, RelationType::Watch},          {"Made for the deep", kDiver, RelationType::Category},
        {"Nordic precision", 3, RelationType::Brand},         {"Editor's pick", 23, RelationType::Watch},
        {"Evening classics", kDress, RelationType::Category}, {"The Marivaux atelier", 5, RelationType::Brand},
        {"A gift to remember", 42, RelationType::Watch},      {"Ready for take-off", kPilot, RelationType::Category},
        {"Brightwater by the sea", 12, RelationType::Brand},  {"Back in time", kVintage, RelationType::Category},
    };
    int position = 1;
    for (const auto& r : feed) {
        Statement s =
            db.Prepare("INSERT INTO recommendations (id, name, relation_id, relation_type) VALUES (?1, ?2, ?3, ?4)");
        s.Bind(1, position++).Bind(2, r.name).Bind(3, r.relation_id).Bind(4, static_cast<int>(r.type));
        s.Run();
    }

    AccountStore accounts(db);
    const auto demo = accounts.Create(kDemoName, kDemoEmail, demo_password_hash, now_ms);
    if (demo) {
        for (int watch : {7, 23, 42, 64})
            accounts.AddFavorite(*demo, watch);
        constexpr std::int64_t kDay = 24LL * 3600 * 1000;
        accounts.AddOrder(*demo, 15, now_ms - 40 * kDay);
        accounts.AddOrder(*demo, 88, now_ms - 12 * kDay);
        accounts.AddOrder(*demo, 23, now_ms - 2 * kDay);
    }

    Statement done = db.Prepare("INSERT INTO meta (key, value) VALUES ('seeded', ?1)");
    done.Bind(1, std::to_string(now_ms));
    done.Run();
    transaction.Commit();
    return true;
}

} // namespace catalogue
