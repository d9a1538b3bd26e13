// A counting loop to ten million, the bound passed as a parameter.
host Print(v);
func Count(n) {
    var i, s;
    i = 0; s = 0;
    while (i <= n) { s += i; i += 1; }
    return s;
}
func _Main() { Print(Count(10000000)); }
