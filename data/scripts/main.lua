-- The game's entry script, loaded by the simulation once the engine runs.

function Start()
    print("Quorlan sample data: started")
end
