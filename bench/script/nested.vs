// Calls inside calls: small functions of one and two parameters whose results are arguments of the
// next, half a million times.
host Print(v);
func Sum(a, b) { return a + b; }
func Twice(x) { return Sum(x, x); }
func Mix(a, b) { return Sum(Twice(a), b) - Twice(b % 7); }
func _Main() {
    var i, s;
    i = 0; s = 0;
    while (i < 500000) { s = Mix(s % 1000, i); i += 1; }
    Print(s);
}
