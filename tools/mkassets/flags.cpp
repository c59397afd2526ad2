// Country flags for the server browser, drawn from a small description
// language so the whole table stays readable. Each flag is simplified to its
// fields, stripes, crosses, discs and stars in the right colours; emblems too
// fine for a 34 x 22 cell become a plain shape in their main colour.
#include "pictures.h"

#include "ui/flagcodes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Shared designs.
const char* const FRANCE = "v b w r";
// Operations paint in order, so the blue cross lies on the white one and leaves 0.08 of the flag
// height showing as a white edge on each side.
const char* const NORWAY = "bg r; nordic w 0.28; nordic b 0.12";
// The two literals join into one string. The space before the closing quote is needed, or .82 and
// .09 would run together into one word.
const char* const AUSTRALIA =
    "bg n; ujc; star w .25 .76 .14; star w .75 .2 .08; star w .62 .5 .08; star w .88 .42 .08; star w .75 .82 "
    ".09";
// Thirteen alternating stripes begin and end in red. The canton's .54 is close to 7/13, so its
// lower edge falls near the end of the seventh stripe, and the stars are reduced to a 5 by 4 grid
// of single pixels.
const char* const USA = "stripes r w 13; r n 0 0 .42 .54; dots w 0 0 .42 .54 5 4";
// Shared by several codes. The badge is a white block whose upper part is light blue and lower
// part green; it must follow the background, which would otherwise cover it.
const char* const BLUE_ENSIGN = "bg n; ujc; r w .66 .3 .84 .7; r lb .68 .32 .82 .5; r g .68 .5 .82 .68";

// Maps a country code to its description. Semicolons separate operations and spaces separate the
// words within one; the first word names the operation, and later operations cover earlier ones.
// Positions are fractions of the flag, x of its width and y of its height, measured from the top
// left. Radii and most thicknesses are fractions of the height. The strings are only parsed when a
// flag is painted, so a mistake in one shows up when the tool runs, not when it is compiled.
const std::map<std::string, std::string>& designs() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. A code listed twice would keep just one of its entries, without any error.
    static const std::map<std::string, std::string> d = {
        {"AD", "v b y r; disc o .5 .5 .14"},
        {"AE", "h g w k; r r 0 0 .27 1"},
        {"AF", "v k r g; ring w .5 .5 .12 .2"},
        {"AG",
         "bg r; poly k 0 0 1 0 .5 1; poly b .2 .3 .8 .3 .5 1; poly w .32 .55 .68 .55 .5 1; disc y .5 .22 "
         ".16"},
        {"AI", BLUE_ENSIGN},
        {"AL", "bg r; poly k .36 .2 .5 .35 .64 .2 .72 .4 .58 .55 .62 .82 .5 .7 .38 .82 .42 .55 .28 .4"},
        {"AM", "h r b o"},
        {"AN", "bg w; r b 0 .4 1 .6; r r .42 0 .58 1; star w .3 .5 .07; star w .7 .5 .07"},
        {"AO", "h r k; ring y .5 .5 .18 .26; star y .5 .5 .1"},
        {"AQ", "bg (60,120,200); poly w .3 .3 .5 .2 .72 .32 .68 .62 .5 .78 .3 .62"},
        {"AR", "h lb w lb; disc y .5 .5 .12"},
        {"AS", "bg n; poly r 1 0 1 1 .05 .5; poly w 1 .12 1 .88 .25 .5; disc (150,100,50) .72 .5 .12"},
        {"AT", "h r w r"},
        {"AU", AUSTRALIA},
        {"AW", "bg lb; r y 0 .62 1 .68; r y 0 .74 1 .8; star r .18 .22 .13"},
        {"AX", "bg b; nordic y 0.28; nordic r 0.12"},
        {"AZ", "h sb r g; cres w r .47 .5 .15; star w .6 .5 .06"},
        {"BA", "bg n; poly y .26 0 .76 0 .76 1; stars w .16 .1 .66 .98 7 .05"},
        {"BB",
         "v n y n; poly k .42 .3 .45 .3 .47 .55 .53 .55 .55 .3 .58 .3 .56 .62 .51 .62 .51 .78 .49 .78 .49 "
         ".62 .44 .62"},
        {"BD", "bg dg; disc r .45 .5 .3"},
        {"BE", "v k y r"},
        {"BF", "h r g; star y .5 .5 .16"},
        {"BG", "h w g r"},
        {"BH",
         "bg r; r w 0 0 .22 1; poly w .22 0 .32 .1 .22 .2 .32 .3 .22 .4 .32 .5 .22 .6 .32 .7 .22 .8 .32 .9 "
         ".22 1"},
        {"BI",
         "bg r; poly g 0 0 .5 .5 0 1; poly g 1 0 .5 .5 1 1; sal w .2; disc w .5 .5 .26; star r .5 .4 .06; "
         "star r .42 .56 .06; star r .58 .56 .06"},
        {"BJ", "h y r; r g 0 0 .4 1"},
        {"BL", FRANCE},
        {"BM", "bg r; ujc; r w .66 .3 .84 .7; r r .68 .5 .82 .68"},
        {"BN", "bg y; band w .22 1; band k .14 1; disc r .5 .5 .16"},
        {"BO", "h r y g"},
        {"BR", "bg g; poly y .5 .1 .92 .5 .5 .9 .08 .5; disc n .5 .5 .22"},
        {"BS", "h tq y tq; tri k .45"},
        {"BT", "poly y 0 0 1 0 0 1; poly o 1 0 1 1 0 1; disc w .5 .5 .16"},
        {"BV", NORWAY},
        {"BW", "bg lb; r w 0 .38 1 .62; r k 0 .43 1 .57"},
        {"BY", "h r:2 g:1; r w 0 0 .12 1; checks r .03 0 .1 1"},
        {"BZ", "bg b; r r 0 0 1 .1; r r 0 .9 1 1; disc w .5 .5 .3; ring g .5 .5 .24 .3"},
        {"CA",
         "v r w:2 r; poly r .5 .18 .55 .3 .64 .26 .6 .44 .68 .46 .56 .6 .53 .6 .53 .8 .47 .8 .47 .6 .44 .6 "
         ".32 .46 .4 .44 .36 .26 .45 .3"},
        {"CC", "bg g; disc y .5 .45 .17; cres g y .46 .45 .12; star y .15 .2 .1; stars y .8 .2 .8 .8 3 .06"},
        {"CD", "bg sb; band y .5 0; band r .36 0; star y .16 .2 .12"},
        {"CF", "h b w g y; r r .44 0 .56 1; star y .18 .12 .08"},
        {"CG", "poly g 0 0 .8 0 0 1; poly r 1 0 1 1 .2 1; band y .36 0"},
        {"CH", "bg r; cross w .2 .6"},
        {"CI", "v o w g"},
        {"CK", "bg n; ujc; starring w .74 .5 .3 15 .05"},
        {"CL", "h w r; r b 0 0 .34 .5; star w .17 .25 .14"},
        {"CM", "v g r y; star y .5 .5 .14"},
        {"CN",
         "bg r; star y .17 .27 .16; star y .33 .1 .05; star y .4 .2 .05; star y .4 .35 .05; star y .33 .45 "
         ".05"},
        {"CO", "h y:2 b r"},
        {"CR", "h b w r:2 w b"},
        {"CS", "h b w r"},
        {"CU", "stripes b w 5; tri r .45; star w .15 .5 .14"},
        {"CV", "bg b; r w 0 .5 1 .58; r r 0 .58 1 .66; r w 0 .66 1 .74; stars y .25 .45 .45 .75 4 .05"},
        {"CX", "poly b 0 0 1 1 0 1; poly g 0 0 1 0 1 1; disc y .5 .5 .18; stars w .15 .2 .35 .75 4 .06"},
        {"CY",
         "bg w; poly (210,120,40) .28 .4 .5 .3 .72 .34 .62 .48 .4 .5; poly (70,120,60) .35 .66 .5 .72 .65 "
         ".66 .5 .68"},
        {"CZ", "h w r; tri b .5"},
        {"DE", "h k r gold"},
        {"DJ", "h sb g; tri w .45; star r .16 .5 .1"},
        {"DK", "bg r; nordic w 0.2"},
        {"DM", "bg g; cross y .2; cross k .12; cross w .04; disc r .5 .5 .2"},
        {"DO", "bg w; r n 0 0 .43 .4; r r .57 0 1 .4; r r 0 .6 .43 1; r n .57 .6 1 1"},
        {"DZ", "v g w; cres r w .5 .5 .26; star r .6 .5 .09"},
        {"EC", "h y:2 b r; disc (120,90,40) .5 .5 .12"},
        {"EE", "h b k w"},
        {"EG", "h r w k; r gold .44 .4 .56 .62"},
        {"EH", "h k w g; tri r .35; cres r w .55 .5 .13; star r .62 .5 .06"},
        {"ER", "poly g 0 0 1 0 1 .5 0 .5; poly b 0 .5 1 .5 1 1 0 1; tri r 1; ring y .25 .5 .14 .2"},
        {"ES", "h r y:2 r; r (170,21,27) .26 .36 .36 .64"},
        {"ET", "h g y r; disc b .5 .5 .22; star y .5 .5 .14"},
        {"FI", "bg w; nordic b 0.26"},
        {"FJ", "bg lb; ujc; r w .66 .3 .84 .72; r r .66 .3 .84 .42"},
        {"FK", BLUE_ENSIGN},
        {"FM", "bg lb; star w .5 .22 .08; star w .5 .78 .08; star w .32 .5 .08; star w .68 .5 .08"},
        {"FO", "bg w; nordic b 0.28; nordic r 0.14"},
        {"FR", FRANCE},
        {"FX", FRANCE},
        {"GA", "h g y b"},
        {"GB", "uj"},
        {"GD",
         "bg r; r y .1 .15 .9 .85; poly g .1 .15 .5 .5 .1 .85; poly g .9 .15 .5 .5 .9 .85; disc r .5 .5 .12; "
         "star y .5 .5 .08; stars y .3 .07 .7 .07 3 .05; stars y .3 .93 .7 .93 3 .05"},
        {"GE", "bg w; cross r .2; cross2 r .16"},
        {"GF", "poly g 0 1 1 0 1 1; poly y 0 0 1 0 0 1; star r .5 .5 .2"},
        {"GG", "bg w; cross r .3; cross y .1"},
        {"GH", "h r y g; star k .5 .5 .16"},
        {"GI", "h w:2 r; r r .38 .22 .62 .62; r w .46 .34 .54 .62"},
        {"GL", "h w r; hdisc r w .38 .5 .3"},
        {"GM", "h r:6 w:1 b:4 w:1 g:6"},
        {"GN", "v r y g"},
        {"GP", FRANCE},
        {"GQ", "h g w r; tri b .25; disc gr .5 .5 .1"},
        {"GR", "stripes b w 9; r b 0 0 .38 .56; cross_at w .19 .28 .38 .56 .1"},
        {"GS", BLUE_ENSIGN},
        {"GT", "v lb w lb; disc (120,160,90) .5 .5 .15"},
        {"GU", "bg r; r n .05 .08 .95 .92; disc lb .5 .5 .28; disc (90,140,60) .5 .62 .12"},
        {"GW", "h y g; r r 0 0 .34 1; star k .17 .5 .13"},
        {"GY", "bg g; tri w 1; tri y .94; tri k .5; tri r .44"},
        {"HK", "bg r; star w .5 .5 .26 .3"},
        {"HM", AUSTRALIA},
        {"HN", "h b w b; stars b .35 .5 .65 .5 5 .05"},
        {"HR", "h r w b; r r .42 .3 .58 .7; checks w .42 .3 .58 .7"},
        {"HT", "h b r; r w .38 .3 .62 .7; disc g .5 .5 .1"},
        {"HU", "h r w g"},
        {"ID", "h r w"},
        {"IE", "v g w o"},
        {"IL", "bg w; r b 0 .1 1 .22; r b 0 .78 1 .9; david b .5 .5 .2"},
        {"IN", "h o w g; ring n .5 .5 .09 .14; disc n .5 .5 .03"},
        {"IO", "stripes w b 9; ujc; r (80,140,60) .6 .3 .64 .8"},
        {"IQ", "h r w k; r g .3 .44 .7 .56; r w .44 .44 .46 .56; r w .54 .44 .56 .56"},
        {"IR", "h g w r; r r .46 .4 .54 .6"},
        {"IS", "bg b; nordic w 0.28; nordic r 0.14"},
        {"IT", "v g w r"},
        {"JE", "bg w; sal r .12; r r .42 .05 .58 .3; r y .45 .06 .55 .1"},
        {"JM", "bg g; poly k 0 0 .5 .5 0 1; poly k 1 0 .5 .5 1 1; sal gold .18"},
        {"JO", "h k w g; tri r .5; star w .17 .5 .08"},
        {"JP", "bg w; disc r .5 .5 .3"},
        {"KE", "h k:3 w:1 r:3 w:1 g:3; poly r .5 .2 .58 .5 .5 .8 .42 .5; r k .48 .3 .52 .7"},
        {"KG", "bg r; disc y .5 .5 .28; ring r .5 .5 .12 .15"},
        {"KH", "h b r:2 b; poly w .35 .65 .65 .65 .6 .45 .55 .45 .5 .3 .45 .45 .4 .45"},
        {"KI", "h r r b; disc y .5 .42 .18; r r 0 .5 1 .56; waves w b .56 1"},
        {"KM", "h y w r b; tri g .5; cres w g .16 .5 .2"},
        {"KN",
         "poly g 0 0 .9 0 0 1; poly r 1 0 1 1 .1 1; band y .48 0; band k .34 0; star w .38 .62 .07; star w "
         ".62 .38 .07"},
        {"KP", "h b r:4 b; r w 0 .18 1 .24; r w 0 .76 1 .82; disc w .33 .5 .17; star r .33 .5 .15"},
        {"KR",
         "bg w; hdisc r b .5 .5 .26; r k .12 .14 .26 .3; r k .74 .14 .88 .3; r k .12 .7 .26 .86; r k .74 .7 "
         ".88 .86"},
        {"KW", "h g w r; poly k 0 0 .28 .33 .28 .67 0 1"},
        {"KY", BLUE_ENSIGN},
        {"KZ", "bg sb; disc y .52 .45 .2; r y .05 0 .1 1"},
        {"LA", "h r b:2 r; disc w .5 .5 .2"},
        {"LAN",
         "bg (48,52,60); r (110,200,110) .15 .62 .85 .68; r (110,200,110) .47 .3 .53 .65; r w .38 .12 .62 "
         ".34; r w .08 .66 .3 .88; r w .39 .66 .61 .88; r w .7 .66 .92 .88"},
        {"LB", "h r w:2 r; poly g .5 .22 .66 .7 .34 .7"},
        {"LC", "bg lb; poly w .5 .1 .78 .9 .22 .9; poly k .5 .2 .72 .9 .28 .9; poly y .5 .5 .78 .9 .22 .9"},
        {"LI", "h b r; r gold .14 .14 .3 .34"},
        {"LK", "bg y; r g .06 .08 .18 .92; r o .2 .08 .32 .92; r m .36 .08 .94 .92; r y .55 .35 .75 .65"},
        {"LR", "stripes r w 11; r n 0 0 .4 .46; star w .2 .23 .16"},
        {"LS", "h b w:2 g; poly k .5 .32 .62 .6 .38 .6"},
        {"LT", "h y g r"},
        {"LU", "h r w lb"},
        {"LV", "h m:2 w:1 m:2"},
        {"LY", "h r k:2 g; cres w k .47 .5 .16; star w .58 .5 .06"},
        {"MA", "bg r; starline g .5 .5 .26"},
        {"MC", "h r w"},
        {"MD", "v b y r; r (150,100,40) .44 .34 .56 .66"},
        {"ME", "bg gold; r r .06 .08 .94 .92; poly gold .38 .3 .5 .4 .62 .3 .6 .6 .5 .7 .4 .6"},
        {"MF", FRANCE},
        {"MG", "h r g; r w 0 0 .34 1"},
        {"MH", "bg b; poly o 0 1 1 0 1 .14; poly w 0 1 1 .16 1 .3; star w .22 .26 .14"},
        {"MK", "bg r; rays y .5 .5 8; disc y .5 .5 .18; ring r .5 .5 .18 .22"},
        {"ML", "v g y r"},
        {"MM", "h y g r; star w .5 .54 .34"},
        {"MN", "v r b r; r y .12 .2 .2 .8"},
        {"MO",
         "bg g; poly w .36 .7 .64 .7 .56 .56 .5 .42 .44 .56; star y .5 .22 .08; stars y .3 .32 .7 .32 4 .05"},
        {"MP", "bg b; disc w .5 .5 .26; star b .5 .5 .18; r gr .47 .5 .53 .85"},
        {"MQ", FRANCE},
        {"MR", "bg g; r r 0 0 1 .15; r r 0 .85 1 1; cres y g .5 .54 .24 up; star y .5 .4 .08"},
        {"MS", BLUE_ENSIGN},
        {"MT", "v w r; r gr .08 .08 .2 .26"},
        {"MU", "h r b y g"},
        {"MV", "bg r; r g .22 .2 .78 .8; cres w g .52 .5 .2"},
        {"MW", "h k r g; disc r .5 .34 .14; r k 0 0 1 .34; r r .36 .3 .64 .34"},
        {"MX", "v g w r; disc (140,90,40) .5 .5 .14; r g .44 .58 .56 .64"},
        {"MY", "stripes r w 14; r n 0 0 .5 .57; cres y n .2 .28 .18; star y .34 .28 .1"},
        {"MZ", "h g k y; r w 0 .32 1 .35; r w 0 .65 1 .68; tri r .45; star y .14 .5 .12"},
        {"NA", "poly b 0 0 1 0 0 1; poly g 1 0 1 1 0 1; band w .5 0; band r .36 0; disc y .18 .2 .12"},
        {"NC", "h b r g; disc y .36 .5 .3; r k .34 .3 .38 .7"},
        {"NE", "h o w g; disc o .5 .5 .12"},
        {"NF", "v g w:2 g; poly g .5 .15 .62 .8 .38 .8"},
        {"NG", "v g w g"},
        {"NI", "h b w b; poly (60,150,210) .5 .36 .6 .6 .4 .6"},
        {"NL", "h r w b"},
        {"NO", NORWAY},
        {"NP", "nepal"},
        {"NR", "bg n; r y 0 .46 1 .54; star w .26 .74 .12"},
        {"NU", "bg y; ujc; star y .25 .25 .06"},
        {"NZ",
         "bg n; ujc; star w .75 .24 .11; star r .75 .24 .07; star w .62 .5 .1; star r .62 .5 .06; star w .88 "
         ".44 .1; star r .88 .44 .06; star w .75 .8 .11; star r .75 .8 .07"},
        {"OM", "h w r g; r r 0 0 .26 1; r w .06 .08 .2 .3"},
        {"PA", "bg w; r r .5 0 1 .5; r b 0 .5 .5 1; star b .25 .25 .12; star r .75 .75 .12"},
        {"PE", "v r w r"},
        {"PF", "h r w:2 r; disc o .5 .5 .16; r b .4 .56 .6 .62"},
        {"PG",
         "poly k 0 0 0 1 1 1; poly r 0 0 1 0 1 1; poly y .62 .2 .8 .16 .84 .34 .7 .4; stars w .2 .4 .3 .8 4 "
         ".05"},
        {"PH",
         "h b r; tri w .45; disc y .15 .5 .1; star y .05 .12 .05; star y .05 .88 .05; star y .38 .5 .05"},
        {"PK", "bg dg; r w 0 0 .25 1; cres w dg .6 .52 .28 ne; star w .7 .38 .09"},
        {"PL", "h w r"},
        {"PM", FRANCE},
        {"PN", BLUE_ENSIGN},
        {"PR", "stripes r w 5; tri b .45; star w .15 .5 .14"},
        {"PS", "h k w g; tri r .42"},
        {"PT", "v g:2 r:3; disc y .4 .5 .22; disc r .4 .5 .13; disc w .4 .5 .09"},
        {"PW", "bg sb; disc y .44 .5 .28"},
        {"PY", "h r w b; ring (120,120,60) .5 .5 .1 .14"},
        {"QA",
         "bg m; r w 0 0 .3 1; poly w .3 0 .38 .06 .3 .11 .38 .17 .3 .22 .38 .28 .3 .33 .38 .39 .3 .44 .38 .5 "
         ".3 .56 .38 .61 .3 .67 .38 .72 .3 .78 .38 .83 .3 .89 .38 .94 .3 1"},
        {"RE", FRANCE},
        {"RO", "v b y r"},
        {"RS", "h r b w; r r .26 .24 .4 .62; r w .3 .3 .36 .56"},
        {"RU", "h w b r"},
        {"RW", "h sb:2 y g; star y .84 .26 .17; disc y .84 .26 .07"},
        {"SA", "bg (0,108,53); r w .26 .3 .74 .48; r w .28 .62 .72 .66"},
        {"SB", "poly b 0 0 1 0 0 1; poly g 1 0 1 1 0 1; band y .12 0; stars w .1 .12 .34 .3 5 .05"},
        {"SC",
         "poly b 0 1 0 0 .34 0; poly y 0 1 .34 0 .67 0; poly r 0 1 .67 0 1 0 1 .33; poly w 0 1 1 .33 1 .67; "
         "poly g 0 1 1 .67 1 1"},
        {"SD", "h r w k; tri g .4"},
        {"SE", "bg b; nordic y 0.22"},
        {"SG", "h r w; cres w r .2 .26 .17; stars w .3 .15 .36 .4 5 .04"},
        {"SH", BLUE_ENSIGN},
        {"SI", "h w b r; r b .22 .16 .38 .46; r w .26 .24 .34 .34"},
        {"SJ", NORWAY},
        {"SK", "h w b r; r w .22 .2 .44 .78; r r .24 .22 .42 .74; cross_at w .33 .46 .22 .2 .08"},
        {"SL", "h g w b"},
        {"SM", "h w lb; r (210,170,60) .44 .34 .56 .66"},
        {"SN", "v g y r; star g .5 .5 .16"},
        {"SO", "bg (65,137,221); star w .5 .5 .3"},
        {"SR", "h g:2 w:1 r:4 w:1 g:2; star y .5 .5 .18"},
        {"ST", "h g y:2 g; tri r .28; star k .5 .5 .1; star k .75 .5 .1"},
        {"SV", "h b w b; ring (200,170,60) .5 .5 .1 .14"},
        {"SY", "h r w k; star g .38 .5 .1; star g .62 .5 .1"},
        {"SZ", "h b y:0.5 r:3 y:0.5 b; poly w .25 .5 .5 .36 .75 .5 .5 .64; poly k .5 .36 .75 .5 .5 .64"},
        {"TC", BLUE_ENSIGN},
        {"TD", "v b y r"},
        {"TF", "bg n; r b 0 0 .13 .42; r w .13 0 .26 .42; r r .26 0 .4 .42; stars w .6 .5 .85 .7 5 .05"},
        {"TG", "stripes g y 5; r r 0 0 .4 .6; star w .2 .3 .2"},
        {"TH", "h r w b:2 w r"},
        {"TJ", "h r w:1.5 g; r y .44 .38 .56 .48; stars y .4 .33 .6 .33 5 .03"},
        {"TK", "bg n; poly y .2 .72 .8 .72 .7 .84 .3 .84; stars w .2 .2 .3 .5 4 .06"},
        {"TL", "bg r; tri y .5; tri k .33; star w .11 .5 .1"},
        {"TM", "bg (0,130,70); r m .12 0 .3 1; cres w (0,130,70) .45 .3 .14; stars w .55 .2 .62 .4 5 .03"},
        {"TN", "bg r; disc w .5 .5 .26; cres r w .48 .5 .18; star r .56 .5 .08"},
        {"TO", "bg r; r w 0 0 .42 .5; cross_at r .21 .25 .42 .5 .1"},
        {"TP", "bg r; tri y .5; tri k .33; star w .11 .5 .1"},
        {"TR", "bg (227,10,23); cres w (227,10,23) .38 .5 .26; star w .56 .5 .1"},
        {"TT", "bg r; band w .36 1; band k .26 1"},
        {"TV", "bg lb; ujc; stars y .58 .2 .9 .8 5 .06"},
        {"TW", "bg r; r n 0 0 .5 .5; disc w .25 .25 .14; disc n .25 .25 .09; disc w .25 .25 .07"},
        {"TZ", "poly g 0 0 1 0 0 1; poly sb 1 0 1 1 0 1; band y .36 0; band k .24 0"},
        {"UA", "h b y"},
        {"UG", "h k y r k y r; disc w .5 .5 .2"},
        {"UM", USA},
        {"US", USA},
        {"UY", "stripes w lb 9; r w 0 0 .38 .56; disc y .19 .28 .15"},
        {"UZ", "h sb w g; r r 0 .32 1 .35; r r 0 .65 1 .68; cres w sb .16 .16 .13"},
        {"VA", "v y w; r (200,160,40) .66 .36 .84 .64"},
        {"VC",
         "v b y:2 g; poly g .42 .4 .48 .5 .42 .6 .36 .5; poly g .58 .4 .64 .5 .58 .6 .52 .5; poly g .5 .55 "
         ".56 .65 .5 .75 .44 .65"},
        {"VE", "h y b r; arcstars w .5 .58 .26 8"},
        {"VG", BLUE_ENSIGN},
        {"VI", "bg w; poly y .34 .3 .66 .3 .6 .7 .4 .7; r b .44 .3 .56 .5"},
        {"VN", "bg r; star y .5 .5 .32"},
        {"VU", "h r g; r k 0 .44 1 .56; tri y .5; tri k .44"},
        {"WF", "bg r; r b 0 0 .13 .5; r w .13 0 .27 .5; r r .27 0 .42 .5; sal_at w .7 .72 .2"},
        {"WS", "bg r; r n 0 0 .5 .5; stars w .12 .12 .38 .38 4 .06"},
        {"XT", "bg (92,72,140); text w XT"},
        {"YE", "h r w k"},
        {"YT", FRANCE},
        {"YU", "h b w r; star r .5 .5 .2"},
        {"ZA",
         "bg w; poly r 0 0 1 0 1 .36 .45 .36; poly b 0 1 1 1 1 .64 .45 .64; r g .45 .42 1 .58; poly g 0 .04 "
         ".5 .5 0 .96 0 .84 .38 .5 0 .16; poly g 0 0 .1 0 .55 .42 .45 .42; poly g 0 1 .1 1 .55 .58 .45 .58; "
         "tri y .38; tri k .32"},
        {"ZM",
         "bg (25,138,0); r r .6 .4 .7 1; r k .7 .4 .8 1; r o .8 .4 .9 1; poly o .66 .16 .84 .16 .8 .3 .7 .3"},
        {"ZW", "h g y r k r y g; tri w .45; star r .16 .5 .1"},
        {"", "bg (90,90,96); text w ?"},
    };
    return d;
}

}  // namespace

namespace {

// Accepts either a short name from the table or a literal such as (60,120,200). A literal must
// contain no spaces, because descriptions are split at whitespace before they get here and the
// colour would arrive in pieces.
Rgba colour_named(const std::string& n) {
    static const std::map<std::string, Rgba> c = {
        {"r", rgba(206, 17, 38)},    {"w", rgba(255, 255, 255)},  {"b", rgba(0, 56, 168)},
        {"n", rgba(1, 33, 105)},     {"lb", rgba(116, 172, 223)}, {"sb", rgba(0, 170, 210)},
        {"g", rgba(0, 140, 70)},     {"dg", rgba(1, 100, 50)},    {"y", rgba(252, 209, 22)},
        {"gold", rgba(255, 196, 0)}, {"o", rgba(255, 128, 0)},    {"k", rgba(22, 22, 22)},
        {"m", rgba(138, 21, 56)},    {"gr", rgba(160, 160, 166)}, {"tq", rgba(0, 160, 176)},
    };
    if (!n.empty() && n[0] == '(') {
        // Components that sscanf cannot read keep this zero, so (60 on its own would give 60, 0,
        // 0.
        int r = 0, g = 0, b = 0;
        std::sscanf(n.c_str(), "(%d,%d,%d)", &r, &g, &b);
        return rgba(r, g, b);
    }
    auto it = c.find(n);
    // A misspelt name stops the whole tool with a failure status, so no atlas is produced with a
    // substituted colour.
    if (it == c.end()) {
        std::fprintf(stderr, "mkassets: unknown flag colour '%s'\n", n.c_str());
        std::exit(1);
    }
    return it->second;
}

// Draws one flag description into the rectangle (ox, oy, W, H) of img.
struct FlagPainter {
    // Held by reference, so a painter must not outlive the image it draws on.
    Image& img;
    // The flag's rectangle in image pixels. The methods take fractions of it, which lets the same
    // code paint a whole flag or just its canton.
    int ox, oy, W, H;

    // A fraction of 1 maps to the edge just past the last column. With ox = 1 and W = 32, X(0) is
    // 1, X(0.5) is 17 and X(1) is 33.
    float X(float f) const { return ox + f * W; }
    float Y(float f) const { return oy + f * H; }

    void rect(Rgba c, float x0, float y0, float x1, float y1) {
        // Each edge is rounded by itself, rather than rounding a width, so two rectangles that
        // share an edge meet with no gap or overlap. Three equal stripes on 20 rows get edges 0,
        // 7, 13 and 20, so their heights are 7, 6 and 7.
        int a = int(std::lround(X(x0))), b = int(std::lround(Y(y0)));
        int e = int(std::lround(X(x1))), f = int(std::lround(Y(y1)));
        // Keeps a thin bar from vanishing. From .46 to .47 of 20 rows is 9.2 to 9.4, and both
        // round to 9, so the end moves to 10 and one row is drawn. The second test leaves a
        // rectangle of no width empty.
        if (e == a && x1 > x0) e = a + 1;
        if (f == b && y1 > y0) f = b + 1;
        img.fill_rect(a, b, e - a, f - b, c);
    }
    void stripes(const std::vector<std::string>& a, bool horizontal) {
        std::vector<std::pair<Rgba, float>> parts;
        float total = 0;
        // The list is the whole operation, with its name at index 0, so the stripes start at 1.
        for (size_t i = 1; i < a.size(); i++) {
            size_t colon = a[i].find(':');
            // A stripe without a colon weighs 1. A colon must be followed by a number, or stof
            // throws.
            float w = colon == std::string::npos ? 1.0f : std::stof(a[i].substr(colon + 1));
            parts.push_back({colour_named(a[i].substr(0, colon)), w});
            total += w;
        }
        float at = 0;
        for (auto& [c, w] : parts) {
            // Weights become shares of the total: r w:2 r adds up to 4 and gives edges at 0, .25,
            // .75 and 1. With no stripes the total is 0, but then this loop does not run and
            // nothing is divided by it.
            float next = at + w / total;
            if (horizontal)
                rect(c, 0, at, 1, next);
            else
                rect(c, at, 0, next, 1);
            at = next;
        }
    }
    void poly(Rgba c, const std::vector<float>& f) {
        std::vector<float> p;
        // Takes the numbers as x, y pairs. The bound i + 1 drops an odd number left at the end
        // instead of reading past the list.
        for (size_t i = 0; i + 1 < f.size(); i += 2) {
            p.push_back(X(f[i]));
            p.push_back(Y(f[i + 1]));
        }
        img.fill_poly(p, c);
    }
    // Pixels within t/2 (in units of H) of the segment (x0, y0)-(x1, y1).
    void thick_line(Rgba c, float x0, float y0, float x1, float y1, float t) {
        // The half thickness is turned into pixels through H alone, so a line is equally thick
        // whatever its slope.
        float ax = X(x0), ay = Y(y0), bx = X(x1), by = Y(y1), r = t * H * 0.5f;
        float dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
        // Goes through the painter's whole rectangle for each line. That also clips the line, and
        // callers rely on it when their end points lie on or beyond the border.
        for (int y = oy; y < oy + H; y++)
            for (int x = ox; x < ox + W; x++) {
                float px = x + 0.5f - ax, py = y + 0.5f - ay;
                // u is how far along the segment the nearest point lies, from 0 at the start to 1
                // at the end. The clamp stops it at the ends, which gives them round caps. The two
                // end points must differ, because len2 is the divisor.
                float u = std::clamp((px * dx + py * dy) / len2, 0.0f, 1.0f);
                float ex = px - u * dx, ey = py - u * dy;
                // Compares squared distances, which gives the same answer without a square root.
                if (ex * ex + ey * ey <= r * r) img.set(x, y, c);
            }
    }
    void union_jack(float x0, float y0, float x1, float y1) {
        // A second painter covers just the given part, so the fractions below are relative to that
        // part and the diagonals are clipped to it. For the upper left quarter of a 32 by 20 flag
        // it is 16 by 10 pixels.
        FlagPainter sub{img, int(std::lround(X(x0))), int(std::lround(Y(y0))),
                        int(std::lround((x1 - x0) * W)), int(std::lround((y1 - y0) * H))};
        // The order builds the layers: field, white diagonals, red diagonals, then the white
        // upright cross and the red one on top. Drawing the diagonals later would cut through the
        // upright cross.
        sub.rect(colour_named("n"), 0, 0, 1, 1);
        sub.thick_line(colour_named("w"), 0, 0, 1, 1, 0.22f);
        sub.thick_line(colour_named("w"), 0, 1, 1, 0, 0.22f);
        sub.thick_line(colour_named("r"), 0, 0, 1, 1, 0.08f);
        sub.thick_line(colour_named("r"), 0, 1, 1, 0, 0.08f);
        // tw and tr are fractions of the height. Multiplying by aspect turns them into fractions
        // of the width, so both arms come out equally thick: on 16 by 10 pixels, .34 is 3.4 pixels
        // in either direction.
        float tw = 0.34f, tr = 0.2f, aspect = float(sub.H) / float(sub.W);
        sub.rect(colour_named("w"), 0.5f - tw * aspect / 2, 0, 0.5f + tw * aspect / 2, 1);
        sub.rect(colour_named("w"), 0, 0.5f - tw / 2, 1, 0.5f + tw / 2);
        sub.rect(colour_named("r"), 0.5f - tr * aspect / 2, 0, 0.5f + tr * aspect / 2, 1);
        sub.rect(colour_named("r"), 0, 0.5f - tr / 2, 1, 0.5f + tr / 2);
    }
    // The centre scales with both sides but the radius only with the height, so the disc stays
    // round on a flag that is wider than high.
    void disc(Rgba c, float cx, float cy, float r) { img.fill_disc(X(cx), Y(cy), r * H, c); }
    void star(Rgba c, float cx, float cy, float r, float rot = 0) {
        img.fill_star(X(cx), Y(cy), r * H, c, rot);
    }
    void stars_along(Rgba c, float x0, float y0, float x1, float y1, int n, float r) {
        for (int i = 0; i < n; i++) {
            // The first and last stars sit exactly on the two end points: four stars fall at 0,
            // 1/3, 2/3 and 1. A single star goes to the middle, which also avoids dividing by
            // zero.
            float t = n == 1 ? 0.5f : float(i) / float(n - 1);
            star(c, x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, r);
        }
    }
};

// Runs a description: splits it into operations and paints each at once, so the order in the
// string is the stacking order. Everything drawn goes straight into img, and no state passes from
// one operation to the next except the pixels.
void paint_flag(Image& img, int ox, int oy, int W, int H, const std::string& design) {
    FlagPainter p{img, ox, oy, W, H};
    // Matched against the whole string before any parsing, so this word cannot be combined with
    // other operations.
    if (design == "nepal") {
        // Two stacked pennants, crimson with a blue border, on a clear field.
        std::vector<float> outer = {.08f, 0, .9f, .46f, .4f, .46f, .9f, 1, .08f, 1};
        // Painted over the outer shape and smaller than it, so what remains visible of the outer
        // one becomes the border.
        std::vector<float> inner = {.14f, .1f, .72f, .42f, .28f, .42f, .72f, .94f, .14f, .94f};
        p.poly(colour_named("b"), outer);
        p.poly(rgba(220, 20, 60), inner);
        p.disc(colour_named("w"), .3f, .34f, .07f);
        p.disc(colour_named("w"), .3f, .76f, .09f);
        return;
    }
    std::stringstream ops(design);
    std::string op;
    // Pieces after the first begin with a space, which the word-by-word reading below skips.
    while (std::getline(ops, op, ';')) {
        std::stringstream ts(op);
        std::vector<std::string> a;
        for (std::string t; ts >> t;) a.push_back(t);
        // A blank piece, such as one between two semicolons, is ignored.
        if (a.empty()) continue;
        // A missing word makes at() throw and a word that is not a number makes stof throw.
        // Nothing in this function catches either, so a malformed entry ends the run rather than
        // painting from bad data.
        auto f = [&](size_t i) { return std::stof(a.at(i)); };
        auto col = [&](size_t i) { return colour_named(a.at(i)); };
        const std::string& k = a[0];
        if (k == "bg")
            p.rect(col(1), 0, 0, 1, 1);
        else if (k == "h" || k == "v")
            p.stripes(a, k == "h");
        else if (k == "stripes") {
            int n = int(f(3));
            // Picks words 1 and 2 in turn, so an odd count ends in the colour it began with. Both
            // edges come from i and n directly, so neighbouring stripes compute the same shared
            // edge.
            for (int i = 0; i < n; i++) p.rect(col(1 + i % 2), 0, float(i) / n, 1, float(i + 1) / n);
        } else if (k == "r")
            p.rect(col(1), f(2), f(3), f(4), f(5));
        else if (k == "poly") {
            // The points start at word 2, after the colour, and may be as many as the shape needs.
            std::vector<float> v;
            for (size_t i = 2; i < a.size(); i++) v.push_back(f(i));
            p.poly(col(1), v);
        } else if (k == "disc")
            p.disc(col(1), f(2), f(3), f(4));
        else if (k == "ring")
            img.fill_ring(p.X(f(2)), p.Y(f(3)), f(4) * H, f(5) * H, col(1));
        else if (k == "hdisc") {
            float cx = p.X(f(3)), cy = p.Y(f(4)), r = f(5) * H;
            // The whole disc is painted in the second colour, then the loop repaints its upper
            // half in the first. The loop's box reaches one pixel beyond the radius so that
            // truncation to int cuts nothing off.
            img.fill_disc(cx, cy, r, col(2));
            for (int y = int(cy - r - 1); y < int(cy); y++)
                for (int x = int(cx - r - 1); x <= int(cx + r + 1); x++) {
                    float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
                    if (dx * dx + dy * dy <= r * r && y + 0.5f < cy) img.set(x, y, col(1));
                }
        } else if (k == "star")
            p.star(col(1), f(2), f(3), f(4), a.size() > 5 ? f(5) : 0.0f);
        else if (k == "stars")
            p.stars_along(col(1), f(2), f(3), f(4), f(5), int(f(6)), f(7));
        else if (k == "starring") {
            int n = int(f(5));
            for (int i = 0; i < n; i++) {
                // Spaces n stars evenly round a full circle, the first one to the right of the
                // centre. Fifteen stars are 24 degrees apart.
                float ang = float(i) * 2.0f * float(M_PI) / n;
                // The x offset is multiplied by H / W because the star's centre is later scaled by
                // W. That leaves the same pixel radius in both directions, a circle instead of an
                // ellipse.
                p.star(col(1), f(2) + f(4) * std::cos(ang) * H / W, f(3) + f(4) * std::sin(ang), f(6));
            }
        } else if (k == "arcstars") {
            int n = int(f(5));
            for (int i = 0; i < n; i++) {
                // Sweeps from 207 to 333 degrees. As y grows downwards, those angles lie above the
                // centre and the stars form an arch. Both ends are included, so eight stars are 18
                // degrees apart, and n must be at least 2 because n - 1 is the divisor.
                float ang = float(M_PI) * (1.15f + 0.7f * float(i) / float(n - 1));
                p.star(col(1), f(2) + f(4) * std::cos(ang) * H / W, f(3) + f(4) * std::sin(ang), 0.05f);
            }
        } else if (k == "cres") {
            // Crescent: a disc minus a shifted disc of the field colour.
            float cx = f(3), cy = f(4), r = f(5), dx = 0.25f * r * H / W, dy = 0;
            // An optional last word turns the opening: up moves the cut-out straight up, and ne
            // moves it up and to the right.
            if (a.size() > 6 && a[6] == "up")
                dx = 0, dy = -0.28f * r;
            else if (a.size() > 6 && a[6] == "ne")
                dx *= 0.8f, dy = -0.18f * r;
            p.disc(col(1), cx, cy, r);
            // The cut-out really paints, so word 2 must be the colour already lying under the
            // crescent. With the default shift it reaches 0.25 + 0.82 = 1.07 radii to the right,
            // just past the first disc, and that is what opens the crescent on that side.
            p.disc(col(2), cx + dx, cy + dy, r * 0.82f);
        } else if (k == "nordic") {
            // The upright stands at 0.375 of the width, left of the middle. The thickness is a
            // fraction of the height for both arms: on 32 by 20 pixels, .2 makes each 4 pixels
            // thick.
            float t = f(2), cx = 0.375f;
            p.rect(col(1), cx - t * H / W / 2, 0, cx + t * H / W / 2, 1);
            p.rect(col(1), 0, 0.5f - t / 2, 1, 0.5f + t / 2);
        } else if (k == "cross") {
            float t = f(2);
            // With a third number both arms get that length as a fraction of the height. For .2
            // and .6 on 20 rows the arms are 12 pixels long and 4 thick. Without it they run from
            // edge to edge.
            if (a.size() > 3) {  // short arms (a square cross)
                float l = f(3);
                p.rect(col(1), 0.5f - l * H / W / 2, 0.5f - t / 2, 0.5f + l * H / W / 2, 0.5f + t / 2);
                p.rect(col(1), 0.5f - t * H / W / 2, 0.5f - l / 2, 0.5f + t * H / W / 2, 0.5f + l / 2);
            } else {
                p.rect(col(1), 0.5f - t * H / W / 2, 0, 0.5f + t * H / W / 2, 1);
                p.rect(col(1), 0, 0.5f - t / 2, 1, 0.5f + t / 2);
            }
        } else if (k == "cross_at") {
            // Here w is a fraction of the width while h and t are fractions of the height. A cross
            // centred on .19 .28 with size .38 .56 spans exactly from the corner to .38 and .56,
            // so it fits a canton painted just before it.
            float cx = f(2), cy = f(3), w = f(4), h = f(5), t = f(6);
            p.rect(col(1), cx - w / 2, cy - t / 2, cx + w / 2, cy + t / 2);
            p.rect(col(1), cx - t * H / W / 2, cy - h / 2, cx + t * H / W / 2, cy + h / 2);
        } else if (k == "cross2") {
            // Places four small crosses, one in each quarter. The number sets only their arm
            // length; the thickness is fixed at .08 of the height.
            float s = f(2);
            for (float cx : {0.2f, 0.8f})
                for (float cy : {0.22f, 0.78f}) {
                    p.rect(col(1), cx - s * H / W / 2, cy - 0.04f, cx + s * H / W / 2, cy + 0.04f);
                    p.rect(col(1), cx - 0.04f * H / W, cy - s / 2, cx + 0.04f * H / W, cy + s / 2);
                }
        } else if (k == "sal") {
            p.thick_line(col(1), 0, 0, 1, 1, f(2));
            p.thick_line(col(1), 0, 1, 1, 0, f(2));
        } else if (k == "sal_at") {
            // The size counts half as much across as down, because both ends are fractions of
            // different sides: .2 on a 32 by 20 flag spans 6.4 by 8 pixels between the line ends.
            float cx = f(2), cy = f(3), s = f(4);
            p.thick_line(col(1), cx - s / 2, cy - s, cx + s / 2, cy + s, 0.1f);
            p.thick_line(col(1), cx - s / 2, cy + s, cx + s / 2, cy - s, 0.1f);
        } else if (k == "band") {
            // The last word selects the diagonal: 0 rises from the lower left corner to the upper
            // right, and any other number falls from the upper left to the lower right.
            if (f(3) == 0)
                p.thick_line(col(1), 0, 1, 1, 0, f(2));
            else
                p.thick_line(col(1), 0, 0, 1, 1, f(2));
        } else if (k == "tri")
            p.poly(col(1), {0, 0, f(2), 0.5f, 0, 1});
        else if (k == "uj")
            p.union_jack(0, 0, 1, 1);
        else if (k == "ujc")
            p.union_jack(0, 0, 0.5f, 0.5f);
        else if (k == "dots") {
            // Divides the area into nx by ny slots and sets one pixel in the middle of each; the
            // added half does the centring. Five slots across .42 of 32 pixels are about 2.7
            // pixels apart.
            int nx = int(f(6)), ny = int(f(7));
            for (int j = 0; j < ny; j++)
                for (int i = 0; i < nx; i++)
                    img.set(int(p.X(f(2) + (f(4) - f(2)) * (i + 0.5f) / nx)),
                            int(p.Y(f(3) + (f(5) - f(3)) * (j + 0.5f) / ny)), col(1));
        } else if (k == "checks") {
            // Paints squares of 2 by 2 pixels, beginning with the upper left one. Only every other
            // square is drawn, so whatever was painted before supplies the second colour.
            int x0 = int(p.X(f(2))), y0 = int(p.Y(f(3))), x1 = int(p.X(f(4))), y1 = int(p.Y(f(5)));
            for (int y = y0; y < y1; y++)
                for (int x = x0; x < x1; x++)
                    if ((((x - x0) / 2) + ((y - y0) / 2)) % 2 == 0) img.set(x, y, col(1));
        } else if (k == "david") {
            float cx = p.X(f(2)), cy = p.Y(f(3)), r = f(4) * H;
            // Draws the outlines of two triangles on the same centre, the first pointing up and
            // the second turned by half a circle to point down.
            for (int t = 0; t < 2; t++) {
                std::vector<float> tri;
                for (int i = 0; i < 3; i++) {
                    float ang = float(M_PI) * (t + 2.0f * i / 3.0f) - float(M_PI) / 2;
                    tri.push_back(cx + r * std::cos(ang));
                    tri.push_back(cy + r * std::sin(ang));
                }
                // The remainder by 6 wraps the last corner back to the first, which closes the
                // triangle.
                for (int i = 0; i < 3; i++)
                    img.line(int(tri[2 * i]), int(tri[2 * i + 1]), int(tri[(2 * i + 2) % 6]),
                             int(tri[(2 * i + 3) % 6]), col(1));
            }
        } else if (k == "starline") {
            float cx = p.X(f(2)), cy = p.Y(f(3)), r = f(4) * H;
            for (int i = 0; i < 5; i++) {
                // Each line spans 144 degrees and the next one starts where it ended, so five
                // lines go round twice and close into a five-pointed star drawn as one continuous
                // outline.
                float a0 = float(M_PI) * (0.4f * i * 2) - float(M_PI) / 2, a1 = a0 + float(M_PI) * 0.8f;
                img.line(int(cx + r * std::cos(a0)), int(cy + r * std::sin(a0)), int(cx + r * std::cos(a1)),
                         int(cy + r * std::sin(a1)), col(1));
            }
        } else if (k == "rays") {
            int n = int(f(4));
            for (int i = 0; i < n; i++) {
                float ang = float(i) * 2.0f * float(M_PI) / n;
                // A length of 1.5 is more than the flag's whole side, so rays from the centre run
                // past the border and thick_line clips them. Angles are taken in fractions, so
                // with eight rays from the middle the slanted ones head for the corners.
                p.thick_line(col(1), f(2), f(3), f(2) + std::cos(ang) * 1.5f, f(3) + std::sin(ang) * 1.5f,
                             0.1f);
            }
        } else if (k == "waves") {
            int y0 = int(p.Y(f(3))), y1 = int(p.Y(f(4)));
            // Colours alternate every two rows, and every four columns the pattern shifts by one
            // band, which gives a stepped wave. An odd sum takes the second colour and an even one
            // the first.
            for (int y = y0; y < y1; y++)
                for (int x = ox; x < ox + W; x++)
                    img.set(x, y, ((y - y0) / 2 + (x / 4) % 2) % 2 ? col(2) : col(1));
        } else if (k == "text") {
            // Just one word can be shown, since the description was split at spaces.
            const std::string& t = a.at(2);
            text_draw(img, ox + (W - text_width(t)) / 2, oy + (H - 7) / 2, t, col(1));
        } else {
            // Reached when no branch above knows the word. Stopping here means a mistyped
            // operation cannot quietly leave a flag incomplete.
            std::fprintf(stderr, "mkassets: unknown flag operation '%s'\n", k.c_str());
            std::exit(1);
        }
    }
}

}  // namespace

// Builds the atlas in memory, with one cell for each code and one more for the fallback. The atlas
// has to be at least 14 cells wide and 21 high, as the fallback sits in row 20.
Image flags_build() {
    // Starts out clear, so pixels that no flag or frame touches stay transparent.
    Image atlas(FLAG_ATLAS_SIZE, FLAG_ATLAS_SIZE, clear_px);
    auto cell = [&](int col, int row, const std::string& design) {
        int x = col * FLAG_CELL_W, y = row * FLAG_CELL_H;
        // The flag fills the cell less a one-pixel frame, which keeps the
        // neighbours apart under linear filtering and outlines white flags.
        paint_flag(atlas, x + 1, y + 1, FLAG_CELL_W - 2, FLAG_CELL_H - 2, design);
        // The pennant shape leaves part of its cell clear, and a frame would draw a box around
        // that empty part, so this design goes without one.
        if (design != "nepal") atlas.outline_rect(x, y, FLAG_CELL_W, FLAG_CELL_H, rgba(40, 40, 44, 255));
    };
    const auto& d = designs();
    // A code's place in flag_codes fixes its cell, so reordering that list moves the flags.
    // Whatever looks a flag up must use the same 14 cells per row: index 30 is column 2, row 2,
    // and the last index, 250, is column 12, row 17.
    for (int i = 0; i < 251; i++) {
        auto it = d.find(flag_codes[i]);
        // A listed code without a design ends the tool, so a finished atlas has a painted cell for
        // each listed code. A design whose code is not listed is simply not drawn.
        if (it == d.end()) {
            std::fprintf(stderr, "mkassets: no flag design for %s\n", flag_codes[i]);
            std::exit(1);
        }
        cell(i % 14, i / 14, it->second);
    }
    // Row 20 is clear of the last code's row, 17, so this cell overwrites no country. Here at()
    // throws if the fallback design is removed from the table.
    cell(0, 20, d.at(""));  // unknown country
    return atlas;
}
