#!/usr/bin/env python3
"""Writes resources/Parameters.xml and resources/GUI.xml.

Both are stored wrapped as raw string literals with CR LF line ends, so the
plug-in can #include them directly as its compiled document texts while the
resource table carries byte-identical copies.
"""
import os
import sys

MODES = ("*QORB v1;QORB A;QORB B;QORB C;QORB D;QORB E;*QORB v2;Asym A;Asym B;Rectify;"
         "Tube;Dirty Tube;Transistor;Crusher;*QORB v3;Power A;Power B;Power C;"
         "Limiter A;Limiter B;Limiter C;Digi A;Digi B")


# The names hosts show for the values of the selectors, lowest value first.
MODE_NAMES = ";".join(item for item in MODES.split(";") if not item.startswith("*"))
OVERSAMPLING_NAMES = "Off;2x;4x;8x;16x"
SWITCH_NAMES = "Off;On"
HARDNESS_NAMES = "Soft;Medium;Hard"


def param(pid, label, ptype, lo, hi, default, interval=None, centre=None, labels=None, unit=None):
    attrs = f'id="{pid}" label="{label}" type="{ptype}" min="{lo}" max="{hi}" default="{default}"'
    if labels is not None:
        attrs += f' labels="{labels}"'
    if interval is not None:
        attrs += f' interval="{interval}"'
    if centre is not None:
        attrs += f' centre="{centre}"'
    # What a float's value means: its texts in hosts, the editor and the renderer.
    if unit is not None:
        attrs += f' unit="{unit}"'
    return f"    <parameter {attrs}/>"


def parameters_document():
    groups = [
        [param("power", "Power", "int", 0, 1, 1, labels=SWITCH_NAMES),
         param("agc", "ACG", "int", 0, 1, 1, labels=SWITCH_NAMES),
         param("input", "Input", "float", -64, 24, 0, "0.01", 0, unit="dB"),
         param("output", "Output", "float", -64, 24, 0, "0.01", 0, unit="dB"),
         param("hardness", "Power", "int", 0, 2, 0, labels=HARDNESS_NAMES)],
        [param(f"{band}{kind}", f"{name} {kind.capitalize()}", "float", 0, 100,
               0 if kind == "drive" else 100, "0.01", unit="%")
         for band, name in (("bass", "Bass"), ("lowmid", "Low Mid"),
                            ("highmid", "High Mid"), ("treble", "Treble"))
         for kind in ("drive", "mix")],
        [param(f"crossover{i}", f"Crossover {i}", "float", 0, 1, d, "0.01", unit="Hz")
         for i, d in ((1, ".25"), (2, ".5"), (3, ".75"))],
        [param(f"on{b}", f"On {n}", "int", 0, 1, 1, labels=SWITCH_NAMES)
         for b, n in (("bass", "Bass"), ("lowmids", "Low Mids"),
                      ("highmids", "High Mids"), ("treble", "Treble"))],
        [param(f"s{b}", f"Solo {n}", "int", 0, 1, 0, labels=SWITCH_NAMES)
         for b, n in (("bass", "Bass"), ("lowmids", "Low Mids"),
                      ("highmids", "High Mids"), ("treble", "Treble"))],
        [param(f"m{b}", f"Mute {n}", "int", 0, 1, 0, labels=SWITCH_NAMES)
         for b, n in (("bass", "Bass"), ("lowmids", "Low Mids"),
                      ("highmids", "High Mids"), ("treble", "Treble"))],
        [param(f"mode{i}", f"Mode {i}", "int", 0, 19, 0, labels=MODE_NAMES) for i in range(1, 5)],
        [param("os", "Oversampling", "int", 0, 4, 0, labels=OVERSAMPLING_NAMES)],
    ]
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "", "<Parameters>"]
    for i, group in enumerate(groups):
        if i:
            lines.append("")
        lines.extend(group)
    lines.append("</Parameters>")
    return "\n".join(lines) + "\n"


def gui_document():
    rows = [
        '  <background id="FXPanel" x="0" y="0" w="834.0" h="578.0" image="QORBBG.png"/>',
        '  <hotspot id="hardness" x="298" y="266" w="239" h="47" image="QORBSoftMediumHard.png" '
        'hotspots="14,27,130,56;148,27,176,56;332,27,130,56"/>',
        '  <toggle id="power" x="781.5" y="269" w="50" h="51" image="QORBPowerButton.png" parameter=""/>',
    ]
    knob = '  <knob id="{}" x="{}" y="{}" w="40" h="153" image="QORBFader.png" parameter=""/>'
    for pid, x, y in (("lowmiddrive", "245.5", "344"), ("bassdrive", "38", "344"),
                      ("bassmix", "134", "344.5"), ("lowmidmix", "341.5", "344"),
                      ("highmiddrive", "453.5", "344"), ("highmidmix", "549.5", "344"),
                      ("trebledrive", "660", "344"), ("treblemix", "756", "344")):
        rows.append(knob.format(pid, x, y))
    vu = ('  <vu id="{}" x="{}" y="7.5" w="35" h="250" image="QORBMeter.png" number="{}" '
          'frames="30" parameter=""/>')
    rows.append(vu.format("inmeter", "4.5", 0))
    rows.append(vu.format("outmeter", "807.5", 1))
    toggle = '  <toggle id="{}" x="{}" y="{}" w="{}" h="{}" image="{}" parameter=""/>'
    rows.append(toggle.format("agc", "713", "269", 77, 51, "QORBAGC.png"))
    for pid, x in (("onbass", "169"), ("onhighmids", "583.5"), ("ontreble", "790.5")):
        rows.append(toggle.format(pid, x, "539", 33, 28, "QORBOnButton.png"))
    for pid, x in (("sbass", "10"), ("slowmids", "217"), ("shighmids", "424"), ("streble", "630.5")):
        rows.append(toggle.format(pid, x, "535.5", 32, 47, "QORBSButton.png"))
    for pid, x in (("mbass", "34.5"), ("mlowmids", "241.5"), ("mhighmids", "448.5"), ("mtreble", "655")):
        rows.append(toggle.format(pid, x, "535.5", 32, 47, "QORBMButton.png"))
    rows.append(toggle.format("onlowmids", "376.5", "539", 33, 28, "QORBOnButton.png"))
    for pid, x in (("mode1", 17), ("mode2", 222), ("mode3", 430), ("mode4", 636)):
        rows.append(f'  <combo id="{pid}" x="{x}" y="505" w="179" h="26" items="{MODES}"/>')
    rows.append(knob.format("input", "-5", "17"))
    rows.append(knob.format("output", "799", "17"))
    return ("\n\n\n" + '<?xml version="1.0" encoding="UTF-8"?>\n' + "<Components>\n"
            + "\n".join(rows) + "\n</Components>\n")


def wrapped(text):
    body = 'R"=====(' + text + ')====="\n'
    return body.replace("\n", "\r\n").encode("utf-8")


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "..", "resources")
    for name, text in (("Parameters.xml", parameters_document()), ("GUI.xml", gui_document())):
        path = os.path.join(root, name)
        with open(path, "wb") as f:
            f.write(wrapped(text))
        print(f"{path}: {os.path.getsize(path)} bytes")


if __name__ == "__main__":
    main()
