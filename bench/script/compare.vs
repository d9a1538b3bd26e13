// Two variables walked through their values and compared each step: less, equal, greater and unequal
// counted, a million steps.
host Print(v);
func Walk(n) {
    var i, a, b, less, same, more, apart;
    i = 0; a = 1; b = 2; less = 0; same = 0; more = 0; apart = 0;
    while (i < n) {
        a = (a * 13 + 7) % 101;
        b = (b * 17 + 3) % 97;
        if (a < b) less += 1;
        else if (a == b) same += 1;
        else more += 1;
        if (a != i % 101) apart += 1;
        i += 1;
    }
    return less * 1000000 + same * 1000 + more + apart;
}
func _Main() { Print(Walk(1000000)); }
