// A function of three parameters called a million times.
host Print(v);
func Mix(a, b, c) { return a + b - c; }
func _Main() {
    var i, s;
    i = 0; s = 0;
    while (i < 1000000) { s = Mix(s, i, 3); i += 1; }
    Print(s);
}
