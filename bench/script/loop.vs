// A counting loop to ten million.
host Print(v);
func _Main() {
    var i, s;
    i = 0; s = 0;
    while (i <= 10000000) { s += i; i += 1; }
    Print(s);
}
