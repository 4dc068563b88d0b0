// tests/upgrade/SalesOrderDefinition.h
//
// A stored sales order definition that uses every part the definition writers read:
// a header, a grid of items and a popup grid of batches, every mode of entry, a map of
// each kind and three fill grids.
#pragma once
#include <string>

namespace kv::test {

// A field element with its name, type and width; a5 is 0 unless `extra` gives one.
inline std::string Fld(const std::string& name, const std::string& type, const std::string& width,
                const std::string& extra = "") {
    // Looks for the complete opening tag of a5, closing bracket included, so longer names that
    // begin the same way do not count: docno passes a53 and a54, email passes a51, and both still
    // get the default 0. For qty the extra text brings its own a5 of 2, the default is left out
    // and the element holds a single a5. The test is a plain text search, so an a5 written with an
    // attribute or as an empty element would go unnoticed and the field would end up with two.
    const bool decimals = extra.find("<a5>") != std::string::npos;
    // The name is used three times, as the opening tag, as the a1 value and as the closing tag, so
    // it must be a valid XML element name. Nothing is escaped: extra goes in as it stands and has
    // to be well-formed, with any less-than sign or ampersand already written as an entity. A bare
    // greater-than sign, as in the a14 of amount, is allowed in XML text. The extra elements come
    // last, so a caption given as a2 stands behind a3, a4 and a5. The one-argument Fld of
    // StepRuns.h is a separate overload.
    return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a3>" + type + "</a3><a4>" + width + "</a4>" +
           (decimals ? "" : "<a5>0</a5>") + extra + "</" + name + ">";
}

// A sales order with a header, a grid of items and a popup grid of batches: every mode
// of entry, a map of each kind and three fill grids.
inline std::string SalesOrder() {
    // The result is a run of sibling elements with no root around them, so a caller that needs one
    // document element has to wrap it. Fields carry no reference to their dc; only position ties
    // them to it: eight follow dc1, four follow dc2 and one follows dc3, so moving a line changes
    // the grid a field belongs to. The uneven values are deliberate test input: flags spelled
    // True, false and TRUE, stype as sql and SQL, notes made of blanks only, empty elements, an
    // iframes element among the maps, and fg3 without an a7 map.
    return "<so cat=\"tstruct\"><a1>so</a1><a2>Sales order</a2><a4>ctl</a4><a5>dctl</a5>"
           "<a6 tchng=\"Y\" aflds=\"t\" ausers=\"f\" track=\"t\"><a21><u>anna</u><u>bob</u></a21>"
           "<a22><f>qty</f><f>rate</f></a22></a6>"
           "<a18>True</a18><a19><l> status = 1 </l></a19><a20>True</a20><a24> sch </a24><a25>False</a25>"
           "<a27>True</a27><a59><l>Orders</l><l>of customers</l></a59></so>"
           // Header
           "<dc1 cat=\"dc\"><a2>Header</a2><a3>1</a3><a5>sohdr</a5><a6>False</a6><a7>True</a7><a17>False</a17>"
           "<a26></a26><a27>False</a27><a59><l>Head part</l></a59></dc1>" +
           Fld("docno", "Character", "20",
               "<a6>AutoGenerate</a6><a9>True</a9><a12>True</a12><a7><a41>"
               "<p1><a42>SO</a42><a53></a53><a43>x</a43><a44>5</a44><a45>1</a45><a54>y</a54></p1>"
               "<p2><a42>B</a42><a53>region</a53><a43></a43><a44>3</a44><a45>0</a45><a54></a54></p2>"
               "</a41></a7>") +
           Fld("custname", "Character", "40",
               "<a2>Customer</a2><a6>select</a6><a7><a26 stype=\"sql\" cap=\"cust\" scol=\"2\">cname</a26>"
               "<a22 txt=\"t\"><l>select cname from cust</l></a22><a20>300</a20><a21>200</a21><a18>cf</a18></a7>"
               "<a59><l>Who buys</l></a59>") +
           Fld("region", "Character", "10",
               "<a6>select</a6><a7><a26 stype=\"form\" scol=\"4\">rname</a26><a25><i>North</i><i>South</i></a25>"
               "<a23>True</a23></a7>") +
           Fld("curr", "Character", "3",
               "<a6>select</a6><a17>True</a17><a7><a26 stype=\"SQL\" table=\"currs\" cap=\"cur\">code</a26>"
               "<a22><l>select code from currs</l><l>where region = :region</l></a22><a23>True</a23>"
               "<a24>True</a24></a7>") +
           Fld("custaddr", "Character", "100",
               "<a6>fill</a6><a7><a27>custname</a27><a28>addr</a28><a29>cust</a29><a30>True</a30>"
               "<a26 cap=\"ignored\">x</a26></a7>") +
           Fld("notes", "Text", "4000", "<a9>True</a9><a59><l>   </l></a59>") +
           Fld("email", "Character", "60", "<a9>True</a9><a49>isEmail</a49><a48>@</a48><a51>mail</a51>") +
           Fld("phone", "Character", "20",
               "<a9>True</a9><a49>[0-9]+</a49><a50>*x</a50><a64><l>select 1</l><l>from dual</l></a64>"
               "<a65><l>d1</l></a65>") +
           // Items grid
           "<dc2 cat=\"dc\"><a2>Items</a2><a3>2</a3><a5>soitems</a5><a6>True</a6><a26>False</a26>"
           "<a27>True</a27></dc2>" +
           Fld("item", "Character", "20", "<a2>Item</a2><a9>True</a9><a15>True</a15><a11>True</a11>") +
           Fld("qty", "Numeric", "10",
               "<a2>Qty</a2><a5>2</a5><a67>false</a67><a16>True</a16><a52>True</a52><a55>True</a55>"
               "<a31 ctype=\"Check box\" sep=\";\" font=\",,,\" color=\"red\" tlhw=\"1,2,3,4\" lbltlhw=\"5\"/>") +
           Fld("rate", "Numeric", "12",
               "<a2>Rate</a2><a9>True</a9><a5>2</a5><a10>True</a10><a8>True</a8>"
               "<a31 ctype=\"Check list\" sep=\";\" font=\"Arial,10,,\"/>") +
           Fld("amount", "Numeric", "14",
               "<a9>True</a9><a5>2</a5><a13>qty*rate</a13><a14>amount > 0</a14><a67>TRUE</a67>"
               "<a31 ctype=\"Radio group\" type=\"h\"/>") +
           // Batches, a popup grid of the items
           "<dc3 cat=\"dc\"><a2>Batches</a2><a3>3</a3><a5>sobatch</a5><a6>True</a6>"
           "<a9 pop=\"t\"><a18>Batch list</a18><a19>dc2</a19><a20>item</a20><a21>btn</a21><a22>True</a22>"
           "<a23 cond=\"qty>0\"/><a24 firm=\"t\" auto=\"f\" kcol=\"item\"><l>item</l><l>qty</l></a24>"
           "<a25 disp=\"batch\" sum=\"s\" deli=\",\"/></a9><a59><l>Lots</l></a59></dc3>" +
           Fld("batch", "Character", "10", "<a9>True</a9>") +
           // Maps
           "<md1 cat=\"mdmap\"><a2>Stock map</a2><a3>stk</a3><a4>mf</a4><a5>df</a5><a6>ms</a6><a7>ds</a7>"
           "<a8>stock</a8><a9>add</a9><a11>ok</a11><a12>True</a12><a13>False</a13><a14>2</a14><a16>True</a16>"
           "<a17>True</a17><a18>False</a18><a15><l>line1</l><l>line2</l></a15><a59><l> </l></a59></md1>"
           "<other cat=\"iframes\"><a1>skip</a1></other>"
           "<gm1 cat=\"genmap\"><a1>gm1</a1><a2>Invoice</a2><a3>inv</a3><a4>dc2</a4><a5>ok</a5><a6>True</a6>"
           "<a7>sch</a7><a17>False</a17><a18>True</a18>"
           "<a8><qty trow=\"1\" srow=\"2\" control=\"c\" group=\"g\" type=\"n\" ord=\"1\" id=\"True\">qty</qty>"
           "<rate>rate</rate><amount id=\"False\" ord=\"3\">amount</amount></a8>"
           "<a9><l>post1</l><l>post2</l></a9><a59><l> </l></a59></gm1>"
           // Fill grids: captions on some children, none at all, and no map
           "<fg1 cat=\"fillgrid\"><a2>True</a2><a4>Pick items</a4><a6>dc2</a6><a10></a10><a8>True</a8>"
           "<a9>False</a9><a11>True</a11><a13>True</a13><a14>False</a14><a15>Load</a15><a16> tot </a16>"
           "<a17> q > 0 </a17><a18>Append selected rows to grid</a18>"
           "<a5 plist=\"custname\"><l>select i, q, r from stock</l><l>where c = :custname</l></a5>"
           "<a7 gfld=\"item\"><item cap=\"Item name\">i</item><qty>q</qty><rate cap=\"Price\">r</rate></a7>"
           "<a59><l>Fill</l></a59></fg1>"
           "<fg2 cat=\"fillgrid\"><a4>Copy rows</a4><a6></a6><a10>dc2</a10><a16>  </a16>"
           "<a18>Initialize grid and add</a18><a7><item>i2</item><qty>q2</qty></a7></fg2>"
           "<fg3 cat=\"fillgrid\"><a4>Other</a4><a6>dc3</a6><a18>Something else</a18></fg3>";
}

}  // namespace kv::test
