// A story script's day: dialog lines built and said, flags read and set through the host, choices
// made on them and a wait after every line.
host Print(v);
host Say(t);
host GetFlag(k);
host SetFlag(k, v);
host Wait(ticks);
var said;
func Line(who, n) {
    var text, flag;
    text = who $ ": line " $ n $ ", the road north";
    Say(text);
    said += 1;
    flag = GetFlag(n % 16);
    if (flag > 2) SetFlag(n % 16, 0);
    else SetFlag(n % 16, flag + 1);
    Wait(0);
}
func _Main() {
    var i, total;
    said = 0;
    i = 0;
    while (i < 100000) {
        if (i % 3 == 0) Line("Mira", i);
        else if (i % 3 == 1) Line("Old Tam", i);
        else Line("Guard", i);
        i += 1;
    }
    total = 0;
    i = 0;
    while (i < 16) { total += GetFlag(i); i += 1; }
    Print(said);
    Print(total);
}
