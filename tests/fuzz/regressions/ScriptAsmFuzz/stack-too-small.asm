	SetStackSize 4
	Var g [ 8 ]
	Func _Main
	{
		Var a [ 9 ]
	}
