#pragma once
// The Material icons, drawn glyph by glyph from their fonts, loaded once. An icon is its
// code point; the names follow Material's.
//
// Every icon of the app is drawn in Material's outlined form: the outlined font
// (material-icons-outlined.woff, which scripts/deps fetches and the build puts in fonts/
// beside the program) first. The filled font (Debian's fonts-material-design-icons-
// iconfont) draws what the outlined one lacks, and everything when its file is missing,
// so a build without it still shows every icon. The two fonts share their code points;
// the "_outline" names below draw the outlined font's plain glyph.
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace tankora::icons {

using Icon = char16_t;

inline constexpr Icon none = 0;
// Messages and questions
inline constexpr Icon check = 0xe5ca;
inline constexpr Icon check_circle = 0xe86c;
inline constexpr Icon check_circle_outline = 0xe92d;
inline constexpr Icon error_outline = 0xe001;
inline constexpr Icon help_outline = 0xe8fd;
inline constexpr Icon info_outline = 0xe88f;
inline constexpr Icon warning = 0xe002;
inline constexpr Icon warning_amber = 0xf083;
inline constexpr Icon close = 0xe5cd;
inline constexpr Icon delete_ = 0xe872;
inline constexpr Icon delete_outline = 0xe92e;
// Controls
inline constexpr Icon add = 0xe145;
inline constexpr Icon remove = 0xe15b;
inline constexpr Icon search = 0xe8b6;
inline constexpr Icon search_off = 0xea76;
inline constexpr Icon calendar_today = 0xe935;
inline constexpr Icon arrow_back = 0xe5c4;
inline constexpr Icon arrow_forward = 0xe5c8;
inline constexpr Icon arrow_drop_down = 0xe5c5;
inline constexpr Icon expand_more = 0xe5cf;
inline constexpr Icon chevron_left = 0xe5cb;
inline constexpr Icon chevron_right = 0xe5cc;
inline constexpr Icon more_vert = 0xe5d4;
inline constexpr Icon picture_as_pdf = 0xe415;
inline constexpr Icon edit = 0xe3c9;
inline constexpr Icon refresh = 0xe5d5;
inline constexpr Icon history = 0xe889;
inline constexpr Icon undo = 0xe166;
inline constexpr Icon print = 0xe8ad;
inline constexpr Icon share = 0xe80d;
inline constexpr Icon download = 0xf090;
inline constexpr Icon upload = 0xf09b;
inline constexpr Icon visibility = 0xe8f4;
inline constexpr Icon visibility_off = 0xe8f5;
// People and places
inline constexpr Icon directions_walk = 0xe536;
inline constexpr Icon person = 0xe7fd;
inline constexpr Icon person_outline = 0xe7ff;
inline constexpr Icon person_add = 0xe7fe;
inline constexpr Icon person_off = 0xe510;
inline constexpr Icon person_add_alt = 0xea4d;
inline constexpr Icon people = 0xe7fb;
inline constexpr Icon people_outline = 0xe7fc;
inline constexpr Icon phone = 0xe0cd;
inline constexpr Icon email = 0xe0be;
inline constexpr Icon location_on = 0xe0c8;
inline constexpr Icon notes = 0xe26c;
inline constexpr Icon storefront = 0xea12;
inline constexpr Icon support_agent = 0xf0e2;
inline constexpr Icon badge = 0xea67;
// Shop
inline constexpr Icon dashboard = 0xe871;
inline constexpr Icon space_dashboard = 0xe66b;
inline constexpr Icon receipt = 0xe8b0;
inline constexpr Icon receipt_long = 0xef6e;
inline constexpr Icon account_balance_wallet = 0xe850;
inline constexpr Icon payments = 0xef63;
inline constexpr Icon payment = 0xe8a1;
inline constexpr Icon point_of_sale = 0xf17e;
inline constexpr Icon shopping_cart = 0xe8cc;
inline constexpr Icon add_shopping_cart = 0xe854;
inline constexpr Icon propane_tank = 0xec13;
inline constexpr Icon local_fire_department = 0xef55;
inline constexpr Icon local_shipping = 0xe558;
inline constexpr Icon factory = 0xebbc;
inline constexpr Icon sell = 0xf05b;
inline constexpr Icon local_offer = 0xe54e;
inline constexpr Icon price_change = 0xf04a;
inline constexpr Icon inventory = 0xe179;
inline constexpr Icon inventory_2 = 0xe1a1;
inline constexpr Icon scale = 0xeb5f;
inline constexpr Icon north_east = 0xf1e1;  // money going out to the customer: a sale
inline constexpr Icon south_west = 0xf1e5;  // money coming in: a payment
inline constexpr Icon flag = 0xe153;
inline constexpr Icon trending_up = 0xe8e5;
inline constexpr Icon trending_down = 0xe8e3;
inline constexpr Icon inbox = 0xe156;
inline constexpr Icon event = 0xe878;
inline constexpr Icon rocket_launch = 0xeb9b;
// App
inline constexpr Icon settings = 0xe8b8;
inline constexpr Icon translate = 0xe8e2;
inline constexpr Icon lock = 0xe897;
inline constexpr Icon lock_outline = 0xe899;
inline constexpr Icon key = 0xe73c;
inline constexpr Icon logout = 0xe9ba;
inline constexpr Icon login = 0xea77;
inline constexpr Icon sync = 0xe627;
inline constexpr Icon cloud_sync = 0xeb5a;
inline constexpr Icon cloud_done = 0xe2bf;
inline constexpr Icon cloud_off = 0xe2c1;
inline constexpr Icon cloud_upload = 0xe2c3;
inline constexpr Icon cloud_download = 0xe2c0;
inline constexpr Icon call_merge = 0xe0b3;
inline constexpr Icon devices = 0xe1b1;
inline constexpr Icon group = 0xe7ef;
inline constexpr Icon wifi_off = 0xe648;
inline constexpr Icon backup = 0xe864;
inline constexpr Icon restore = 0xe8b3;
inline constexpr Icon description = 0xe873;
inline constexpr Icon delete_forever = 0xe92b;
inline constexpr Icon chat = 0xe0b7;
inline constexpr Icon content_copy = 0xe14d;
// Updates
inline constexpr Icon system_update_alt = 0xe8d7;
inline constexpr Icon verified = 0xef76;

// The icon font's family, loaded on first use: the outlined one, else the filled one;
// empty when neither font file is there.
QString family();
// That icon font at `pixelSize` logical pixels.
QFont font(double pixelSize);
// The plain font (TrueType or CFF) inside a WOFF file, or nothing when `woff` is no
// well-formed WOFF. The outlined icons come as WOFF, which FreeType would inflate on
// every opening of the file; they are added from the plain font instead.
QByteArray sfntOfWoff(const QByteArray& woff);
// Whether the font has a glyph for `icon`.
bool has(Icon icon);

// Draws `icon` centred in `box`, `size` pixels tall, in `color`.
void paint(QPainter& p, const QRectF& box, Icon icon, const QColor& color, double size);
// A square pixmap of the icon at `size` logical pixels (sharp on high-DPI screens).
QPixmap pixmap(Icon icon, int size, const QColor& color, double dpr = 0);
// An icon for buttons: the colour given, with a paler one for the disabled state.
QIcon icon(Icon icon, const QColor& color, int size = 18);

}  // namespace tankora::icons
